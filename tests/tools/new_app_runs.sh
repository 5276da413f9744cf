#!/bin/sh
# The README's first steps, on the X display this script is given (xvfb-run):
# `new`, `pack`, `build`, and the program starts; its page lists the starter's
# note and says so in the window's caption. A second `new` of the same name
# is refused and changes nothing.
# usage: new_app_runs.sh VISTREL VISTREL_TOOL SCREEN_PROBE WORK_DIR
set -eu
vistrel=$1 tool=$2 probe=$3 work=$4
rm -rf "$work"
mkdir -p "$work/data" "$work/cache"
cd "$work"
pid=
trap '[ -z "$pid" ] || kill "$pid" 2> /dev/null || true' EXIT
fail() {
  echo "FAIL: $*"
  [ -f "$work/program.log" ] && sed 's/^/  program: /' "$work/program.log"
  exit 1
}

"$tool" new hello > new.log || fail "new exited $?"
"$tool" pack hello hello.mk || fail "pack exited $?"
"$tool" build --runtime "$vistrel" --out hello-app hello.mk || fail "build exited $?"

XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" ./hello-app > program.log 2>&1 &
pid=$!
caption='hello: loaded 1 note'
tries=0
until "$probe" windows | grep -qx "800x600 $caption"; do
  kill -0 "$pid" 2> /dev/null || fail "the program ended"
  tries=$((tries + 1))
  [ "$tries" -lt 120 ] || fail "no window captioned \"$caption\"; windows: $("$probe" windows)"
  sleep 0.5
done
"$probe" close "$caption" > /dev/null
tries=0
while kill -0 "$pid" 2> /dev/null; do
  tries=$((tries + 1))
  [ "$tries" -lt 60 ] || fail "the program did not end when its window was closed"
  sleep 0.5
done
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "exit status $status"

echo changed > hello/app.js
status=0
"$tool" new hello 2> again.log || status=$?
[ "$status" -eq 1 ] || fail "a second new hello exited $status"
grep -qx 'vistrel-tool: hello already exists and is not empty' again.log || fail "message: $(cat again.log)"
[ "$(cat hello/app.js)" = changed ] || fail "a second new hello overwrote app.js"
echo "new app: ok"
