#!/bin/sh
# Start-up of a program file without datafiles: the server switches end it
# at once (without even a display), otherwise the box "I'am a standalone
# program" comes before an empty 800 x 600 window.
# Started for automation with an application, it ends by itself once the
# last server object (the start page's request) is released.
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

[ "$failures" -eq 0 ] || exit 1
echo "start-up: ok"
