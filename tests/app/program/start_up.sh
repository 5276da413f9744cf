#!/bin/sh
# Start-up of a program file without datafiles: the server switches end it
# at once (without even a display), otherwise the box "I'am a standalone
# program" comes before an empty 800 x 600 window.
# Started for automation with an application, it ends by itself once the
# last server object (the start page's request) is released. A packed
# program starts no engine inspector server unless asked to.
# usage: start_up.sh VISTREL VISTREL_TOOL SCREEN_PROBE WORK_DIR SOURCE_DIR
set -eu
vistrel=$1 tool=$2 probe=$3 work=$4 source=$5
caption='Vistrel Beta 0.8 (2011.08.25)'
rm -rf "$work"
mkdir -p "$work"
cp "$vistrel" "$work/plain"
failures=0
. "$(dirname "$0")/../../support/program.sh"

# Were a window or the box shown, the program would wait for a user and
# time out; without DISPLAY it could not even start GTK.
for switches in '/regserver' '-REGSERVER' '/REGSERVER /UNREGSERVER' '-unregserver /RegServer' '-UnRegServer'; do
  status=0
  # shellcheck disable=SC2086
  env -u DISPLAY timeout 20 "$work/plain" $switches > "$work/switch.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || { echo "FAIL: $switches: exit status $status"; cat "$work/switch.log"; failures=$((failures + 1)); }
done

# Waits until `probe windows` lists a line matching $1; false after 60 s.
window_listed() { "$probe" windows | grep -qx "$1"; }
await_window() { await 60 window_listed "$1"; }

XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" "$work/plain" > "$work/plain.log" 2>&1 &
pid=$!
if ! await_window "[0-9]*x[0-9]* $caption"; then
  echo "FAIL: no box"; failures=$((failures + 1))
elif "$probe" windows | grep -qx "800x600 $caption"; then
  echo "FAIL: the main window came before the box"; failures=$((failures + 1))
fi
"$probe" close "$caption" > /dev/null
await_window "800x600 $caption" || { echo "FAIL: no main window after the box"; failures=$((failures + 1)); }
"$probe" close "$caption" > /dev/null
await_end 30 || { kill "$pid"; await_end 10; }
[ "$status" -eq 0 ] || { echo "FAIL: closing the window: exit status $status"; cat "$work/plain.log"; failures=$((failures + 1)); }

"$tool" pack --json "$source/one_page.json" "$work/one_page.mk"
cat "$vistrel" "$work/one_page.mk" > "$work/app"
chmod +x "$work/app"
status=0
XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" timeout 60 "$work/app" -Automation > "$work/automation.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || { echo "FAIL: automation start did not end by itself: exit status $status"; cat "$work/automation.log"; failures=$((failures + 1)); }

# The engine's inspector servers (the HTTP one serves the inspector to any
# browser) are dropped from a packed program's environment unless
# VISTREL_INSPECTOR=1 asks for them. The engine starts one of them at most.
port=$((20000 + $$ % 20000))
# Anything but "could not connect" (7) means a server took the connection.
listens() {
  code=0
  curl -s -o /dev/null --max-time 3 "http://127.0.0.1:$port/" || code=$?
  [ "$code" -ne 7 ]
}
while read -r variable wanted; do
  env "$variable=127.0.0.1:$port" VISTREL_INSPECTOR="$wanted" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
    "$work/app" > "$work/inspector.log" 2>&1 &
  pid=$!
  if [ "$wanted" = 1 ]; then
    await 60 listens || { echo "FAIL: $variable with VISTREL_INSPECTOR=1: nothing listens"; failures=$((failures + 1)); }
  else
    await_window "[0-9]*x[0-9]* .*" || { echo "FAIL: $variable: no window"; failures=$((failures + 1)); }
    ! listens || { echo "FAIL: $variable: an inspector server listens"; failures=$((failures + 1)); }
  fi
  kill "$pid"
  await_end 30 || { kill -9 "$pid"; await_end 10; }
done << CASES
WEBKIT_INSPECTOR_HTTP_SERVER 1
WEBKIT_INSPECTOR_HTTP_SERVER 0
WEBKIT_INSPECTOR_SERVER 1
WEBKIT_INSPECTOR_SERVER 0
CASES

[ "$failures" -eq 0 ] || exit 1
echo "start-up: ok"
