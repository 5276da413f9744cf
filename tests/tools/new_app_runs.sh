#!/bin/sh
# The README's first steps as written ("Starting one", with this build's
# programs), on the X display this script is given (xvfb-run): `new`, the
# live run with --dev, then `pack`, `build` and the program. Each window
# shows the starter's note and says so in its caption, and ends when closed;
# its window class is the runtime's until the manifest gives an app id.
# A second `new` of the same name is refused and changes nothing.
# usage: new_app_runs.sh VISTREL VISTREL_TOOL SCREEN_PROBE README WORK_DIR
set -eu
vistrel=$1 tool=$2 probe=$3 readme=$4 work=$5
rm -rf "$work"
mkdir -p "$work/data" "$work/cache"
cd "$work"
pid=
trap '[ -z "$pid" ] || kill "$pid" 2> /dev/null || true' EXIT
. "$(dirname "$0")/../support/program.sh"
fail() {
  echo "FAIL: $*"
  [ -f "$work/program.log" ] && sed 's/^/  program: /' "$work/program.log"
  exit 1
}

# The two indented blocks after the marker, one command a line.
awk '/<!-- run by tests\/tools\/new_app_runs.sh -->/ { found = 1; next }
  found && /^    / { print substr($0, 5); inside = 1; next }
  found && inside && /^$/ { inside = 0; if (++blocks == 2) exit; next }
  found && inside { exit }' "$readme" > steps.txt
[ "$(wc -l < steps.txt)" -eq 5 ] || fail "not the README's five steps after the marker: $(cat steps.txt)"

# A window of the starter: shown with its caption, closed as a user would,
# and the program then ends well.
caption='hello: loaded 1 note'
window_shown() { "$probe" windows | grep -qx "800x600 $caption"; }
run_window() {
  XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" sh -c "exec $1" > program.log 2>&1 &
  pid=$!
  await 60 window_shown || fail "$1: no window captioned \"$caption\" (or it ended); windows: $("$probe" windows)"
  "$probe" close "$caption" > /dev/null
  await_end 30 || fail "$1 did not end when its window was closed"
  [ "$status" -eq 0 ] || fail "$1: exit status $status"
}

while IFS= read -r step; do
  command=$(printf '%s\n' "$step" | sed "s#build/bin/vistrel-tool#'$tool'#; s#build/bin/vistrel #'$vistrel' #")
  case $step in
    *--dev* | ./*) run_window "$command" ;;
    *) sh -c "$command" > step.log 2>&1 || fail "$step: exit $?: $(cat step.log)" ;;
  esac
done < steps.txt

# The window's class (instance and class) and its icon's size and pixel at
# x 4, y 64: the runtime's for the starter, which names no app id; the
# application's own once its manifest gives an id and an icon.
identity() {
  XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" ./hello-app > program.log 2>&1 &
  pid=$!
  await 60 window_shown || fail "no window captioned \"$caption\"; windows: $("$probe" windows)"
  id=$(xwininfo -root -tree | grep -F "\"$caption\": (" | sed 's/^ *\(0x[0-9a-f]*\) .*/\1/' | head -n 1)
  xprop -id "$id" WM_CLASS | sed 's/^WM_CLASS(STRING) = //'
  xprop -id "$id" -notype -f _NET_WM_ICON 32c ' = $0, $1, $8198' _NET_WM_ICON | sed 's/.* = //; s/,//g'
  "$probe" close "$caption" > /dev/null
  await_end 30 || fail "hello-app did not end when its window was closed"
}
identity > class.txt
[ "$(sed -n 1p class.txt)" = '"vistrel", "Vistrel"' ] || fail "the starter's window class: $(cat class.txt)"
sed -i '1a "appid": "org.example.hello", "icon": "icon.svg",' hello/vistrel.json
cp "$(dirname "$readme")/demo/icon.svg" hello/
"$tool" pack hello hello.mk > /dev/null
"$tool" build --runtime "$vistrel" --out hello-app hello.mk
identity > class.txt
[ "$(cat class.txt)" = "\"org.example.hello\", \"org.example.hello\"
128 128 $((0xffe07a2e))" ] || fail "the window class and icon of an app with an id and icon: $(cat class.txt)"

echo changed > hello/app.js
status=0
"$tool" new hello 2> again.log || status=$?
[ "$status" -eq 1 ] || fail "a second new hello exited $status"
grep -qx 'vistrel-tool: hello already exists and is not empty' again.log || fail "message: $(cat again.log)"
[ "$(cat hello/app.js)" = changed ] || fail "a second new hello overwrote app.js"
echo "new app: ok"
