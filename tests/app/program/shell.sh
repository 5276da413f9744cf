#!/bin/sh
# The application shell under a real X server: program A (shell_app/ with
# shell_a.json) checks storage, clipboard, notifications, links out, a second
# window and downloads from its page, while this script closes the second
# window, answers the Save dialogs, resizes the window and reads what the
# default handler (a desktop file writing launched.txt) was given. Then two
# more programs read their local storage: a copy of A under another file
# name sees A's, program B (another app id) sees none.
# Notifications go to a notification service of the test's own (on a session
# bus of its own) that notes them and clicks each.
# usage: shell.sh VISTREL VISTREL_TOOL SCREEN_PROBE KEYS NOTIFICATION_SERVER SOURCE_DIR WORK_DIR
set -eu
vistrel=$1 tool=$2 probe=$3 keys=$4 notifier=$5 src=$6 work=$7
rm -rf "$work"
mkdir -p "$work/data/applications" "$work/config" "$work/cache"

pid= bus_pid= notifier_pid=
stop_all() {
  for p in $pid $notifier_pid $bus_pid; do kill "$p" 2> /dev/null || true; done
}
trap stop_all EXIT
. "$(dirname "$0")/../../support/program.sh"
fail() {
  echo "FAIL: $*"
  [ -f "$work/program.log" ] && sed 's/^/  program: /' "$work/program.log"
  exit 1
}

bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
DBUS_SESSION_BUS_ADDRESS=$(printf '%s\n' "$bus" | sed -n 1p)
bus_pid=$(printf '%s\n' "$bus" | sed -n 2p)
export DBUS_SESSION_BUS_ADDRESS
"$notifier" "$work/notified.txt" &
notifier_pid=$!
tries=0
until [ -e "$work/notified.txt" ]; do
  tries=$((tries + 1))
  [ "$tries" -lt 100 ] || fail "the notification service did not start"
  sleep 0.1
done

# The user's default browser and mail program: a desktop file that notes
# the URI it is given.
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s/launched.txt"\n' "$work" > "$work/record-uri"
chmod +x "$work/record-uri"
cat > "$work/data/applications/test-browser.desktop" << DESKTOP
[Desktop Entry]
Type=Application
Name=Test browser
Exec=$work/record-uri %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;
DESKTOP
printf '[Default Applications]\nx-scheme-handler/http=test-browser.desktop\nx-scheme-handler/https=test-browser.desktop\nx-scheme-handler/mailto=test-browser.desktop\n' \
  > "$work/config/mimeapps.list"

# program NAME MANIFEST: the pages packed with the manifest, after vistrel.
program() {
  "$tool" pack "$src/shell_app" "$work/$1.mk" --manifest "$src/$2" > /dev/null
  cat "$vistrel" "$work/$1.mk" > "$work/$1"
  chmod +x "$work/$1"
}
start() {
  "$tool" pack --json "$src/results.json" "$work/results.mk"
  XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
    "$work/$1" >> "$work/program.log" 2>&1 &
  pid=$!
}
logged() { "$tool" dump "$work/results.mk" 2> /dev/null | grep -qF "\"name\": \"$1\""; }
flag() { "$tool" pack --json "$src/go.json" "$work/$1.ready" && mv "$work/$1.ready" "$work/$1.mk"; }
# until_seen WHAT COMMAND...: retries the command for 60 s
until_seen() {
  what=$1 tries=0
  shift
  until "$@"; do
    kill -0 "$pid" 2> /dev/null || fail "the program ended while waiting for $what"
    tries=$((tries + 1))
    [ "$tries" -lt 200 ] || fail "no $what; windows: $("$probe" windows | tr '\n' ';')"
    sleep 0.3
  done
}
window_shown() { "$probe" windows | grep -qx "$1"; }
no_window() { ! "$probe" windows | grep -qx "$1"; }
ended() {
  await_end 60 || fail "the program did not end"
  [ "$status" -eq 0 ] || fail "exit status $status"
}

for f in second-closed download-answered download-cancelled go; do "$tool" pack --json "$src/wait.json" "$work/$f.mk"; done
program shell-a shell_a.json
cd "$work"
start shell-a

# The window the app asked for, which the user can resize.
until_seen "1024 x 700 window" window_shown '1024x700 Shell test'
"$probe" resize 'Shell test' 900 650 > /dev/null
until_seen "resized window" window_shown '900x650 Shell test'

until_seen "second window" window_shown '[0-9]*x[0-9]* Second .*'
until_seen "second window's answer" logged second
until_seen "second window renamed by its page" window_shown '[0-9]*x[0-9]* Second renamed'
window_shown '900x650 Shell test' || fail "the second window's caption call changed the main window"
"$probe" close 'Second renamed' > /dev/null
until_seen "second window closed" no_window '[0-9]*x[0-9]* Second renamed'
flag second-closed

# answer_save KEY...: types into the Save dialog until it goes (the dialog
# takes the keyboard only once it has drawn itself, later on a busy machine).
answer_save() {
  until_seen "Save dialog" window_shown '[0-9]*x[0-9]* Save File'
  for attempt in 1 2 3 4; do
    sleep 1
    "$keys" "$@" || fail "could not type into the Save dialog"
    tries=0
    while window_shown '[0-9]*x[0-9]* Save File'; do
      tries=$((tries + 1))
      [ "$tries" -lt 20 ] || break
      sleep 0.3
    done
    window_shown '[0-9]*x[0-9]* Save File' || return 0
  done
  fail "the Save dialog stayed; windows: $("$probe" windows | tr '\n' ';')"
}
answer_save ctrl+a "text:$work/saved.txt" Return
flag download-answered
answer_save Escape
flag download-cancelled
until_seen "the end of the page's checks" logged finished
flag go
ended

failures=0
not() { ! "$@"; }
check() { # check MESSAGE COMMAND...
  message=$1
  shift
  "$@" || { echo "FAIL: $message"; failures=$((failures + 1)); }
}
"$tool" dump "$work/results.mk" > "$work/results-a.txt"
while IFS='|' read -r name value; do
  check "$name: expected \"$value\", got: $(grep -F "\"name\": \"$name\"" "$work/results-a.txt" || echo nothing)" \
    grep -qF "\"name\": \"$name\", \"value\": \"$value\"}" "$work/results-a.txt"
done << 'EXPECTED'
storage|null
clipboard|clip 剪贴
notification_permission|granted
notification|clicked
link|stayed
blank_link|stayed
open_external|null
location|stayed
second|hello opener=yes host=Shell test own=Second renamed reply=pong
main_after_second|alive
open_after_foreign|opened
EXPECTED
check "an error: $(grep -F '"error"' "$work/results-a.txt")" not grep -qF '"name": "error"' "$work/results-a.txt"
for uri in https://example.invalid/link https://example.invalid/blank https://example.invalid/open \
  mailto:someone@example.invalid; do
  check "the default handler did not get $uri: $(cat "$work/launched.txt" 2> /dev/null)" \
    grep -qxF "$uri" "$work/launched.txt"
done
check "no notification shown: $(cat "$work/notified.txt" 2> /dev/null)" grep -qxF 'Shell test|hello 你好' "$work/notified.txt"
check "the download was not saved: $(ls -A "$work")" grep -qxF 'downloaded by the shell test' "$work/saved.txt"
check "the cancelled download left a file" test ! -e "$work/cancelled.txt"
check "a partial download was left: $(ls -A "$work")" sh -c "! ls -A '$work' | grep -q '\\.part\$'"
check "no website data folder for the app id" test -d "$work/data/vistrel/org.test.shell-a"

# A copy under another name keeps A's storage; B, another app, has its own.
program renamed-copy shell_a_copy.json
start renamed-copy
ended
check "the renamed copy does not see A's storage" \
  sh -c "'$tool' dump '$work/results.mk' | grep -qF '\"name\": \"storage\", \"value\": \"A\"}'"
# B's pages once kept their data under the program's file name: B takes it over.
mkdir -p "$work/data/shell-b/localstorage"
: > "$work/data/shell-b/localstorage/kept-by-an-older-vistrel"
program shell-b shell_b.json
start shell-b
ended
check "the older data folder did not move under the app id" \
  test -f "$work/data/vistrel/org.test.shell-b/localstorage/kept-by-an-older-vistrel"
check "program B sees A's storage" \
  sh -c "'$tool' dump '$work/results.mk' | grep -qF '\"name\": \"storage\", \"value\": \"null\"}'"

[ "$failures" -eq 0 ] || { cat "$work/results-a.txt"; fail "$failures checks"; }
echo "shell: ok"
