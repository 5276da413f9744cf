#!/bin/sh
# vistrel --dev FOLDER: the folder (dev/) is served without packing, its
# console reaches stderr with file and line, the manifest's table is there
# to query and write, and a changed file reloads the page, which says so.
# F12 opens the Web Inspector; a window the page opens sends its console to
# stderr too, and Ctrl+Shift+I opens an inspector of its own there, as in a
# packed program run with VISTREL_INSPECTOR=1. --keep keeps the tables of
# the last run. vistrel-tool is found beside the program, as installed.
# usage: dev.sh VISTREL VISTREL_TOOL SCREEN_PROBE KEYS SOURCE_DIR WORK_DIR
set -eu
vistrel=$1 tool=$2 probe=$3 keys=$4 src=$5 work=$6
caption='Vistrel Beta 0.8 (2011.08.25)'
rm -rf "$work"
mkdir -p "$work/data" "$work/cache"
cp -R "$src/dev" "$work/app"
log="$work/stderr.log"
fail() { echo "FAIL: $*"; sed 's/^/  program: /' "$log"; exit 1; }
pid=
trap '[ -z "$pid" ] || kill "$pid" 2> /dev/null || true' EXIT
. "$(dirname "$0")/../../support/program.sh"

# Waits until stderr has a line matching $1 (grep -E); false after 60 s.
await_line() { await 60 grep -qE "$1" "$log"; }

# Starts the program on the folder with the switches given, logging anew.
run() {
  : > "$log"
  XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" "$vistrel" --dev "$work/app" "$@" 2> "$log" &
  pid=$!
}

# The second window's page (green) in view, in pixels: all of its 800 x 600
# window, until an inspector docks in it.
green() { "$probe" colour 58 125 68; }
# Waits until the green area is (at least, with "-ge") as large as $2; false after 20 s.
await_green() {
  tries=0
  until [ "$(green)" "$1" "$2" ]; do
    tries=$((tries + 1))
    [ "$tries" -lt 40 ] || return 1
    sleep 0.5
  done
}

# The key "o" has the page open its second window (again, until its page is
# there to listen), over the first and with the keyboard; Ctrl+Shift+I there
# docks an inspector in it.
inspect_second_window() {
  tries=0
  until [ "$(green)" -ge 480000 ]; do
    tries=$((tries + 1))
    [ "$tries" -lt 40 ] || fail "no second window; windows: $("$probe" windows)"
    "$keys" o
    sleep 0.5
  done
  "$keys" ctrl+shift+I
  await_green -lt 400000 || fail "Ctrl+Shift+I opened no inspector in the second window: $(green) pixels of its page shown"
}

# Closes the window as a user would, so that the tables are written.
close() {
  "$probe" close "$caption" > /dev/null
  await_end 30 || fail "the program did not end when its window closed"
  [ "$status" -eq 0 ] || fail "the program ended with status $status"
}

run
await_line '^console: LOG mem://vistrel/default/app\.js:2: version 1 \{"of":"app\.js"\}$' || fail "no console line for version 1"
await_line '^console: ERROR mem://vistrel/default/app\.js:6: Uncaught Error: boom$' || fail "no uncaught error with its line"
await_line '^console: INFO .*app\.js:5: rows \[\{"id":1,"title":"Hello"\}\]' || fail "the manifest's table did not answer"

# An editor's save: a new file renamed over the old one.
sed 's/version 1/version 2/' "$work/app/app.js" > "$work/app/app.js.new"
mv "$work/app/app.js.new" "$work/app/app.js"
await_line 'app\.js:2: version 2' || fail "the page did not reload with the changed file"
# A new file in a new folder is served too; it adds a row to the table.
mkdir "$work/app/more"
cat > "$work/app/more/more.js" << 'JS'
fetch("mem://vistrel/default/call", {method: "POST", body: JSON.stringify({function: "sql_insert", from: "devtest.notes", pos: "end", id: 2, title: "Kept"})})
  .then((r) => r.text()).then((id) => console.warn("inserted " + id));
JS
echo '<script src="more/more.js"></script>' >> "$work/app/index.html"
await_line '^console: WARN .*more/more\.js:2: inserted ' || fail "a new file in a new folder was not served"

# A folder that no longer packs is reported; the page stays as it was.
cp "$work/app/vistrel.json" "$work/vistrel.json.good"
echo '{"homeurl": 3}' > "$work/app/vistrel.json"
await_line '^vistrel: .*/app: .*manifest: "homeurl"' || fail "a broken manifest was not reported"
kill -0 "$pid" || fail "a broken manifest ended the program"
cp "$work/vistrel.json.good" "$work/app/vistrel.json"

# F12 opens the inspector, docked in the window: its front end is a page of
# its own, in a web process of its own.
web_processes() { pgrep -P "$pid" -f WebKitWebProcess | wc -l; }
before=$(web_processes)
"$keys" F12
tries=0
until [ "$(web_processes)" -gt "$before" ]; do
  tries=$((tries + 1))
  [ "$tries" -lt 40 ] || fail "F12 opened no inspector"
  sleep 0.5
done
inspect_second_window
await_line '^console: LOG mem://vistrel/default/second\.js:2: second window /default/second\.html$' ||
  fail "no console line from the second window"
close
scratch=$(ls "$work/cache/vistrel/dev/"app-*.mk) || fail "no scratch datafile in the cache folder"

# --keep: the row written in the last run is still there; without it, the
# table is the manifest's again.
run --keep
await_line 'app\.js:5: rows \[\{"id":1,"title":"Hello"\},\{"id":2,"title":"Kept"\}' || fail "--keep lost the table's rows"
close
run
await_line 'app\.js:5: rows \[\{"id":1,"title":"Hello"\}\]$' || fail "without --keep the table is not the manifest's"
close
[ "$(ls "$work/cache/vistrel/dev/")" = "${scratch##*/}" ] || fail "files left in the cache: $(ls "$work/cache/vistrel/dev/")"
# A packed program keeps its inspector off unless VISTREL_INSPECTOR=1 asks.
"$tool" pack "$work/app" "$work/app.mk" > /dev/null
cat "$vistrel" "$work/app.mk" > "$work/packed"
chmod +x "$work/packed"
: > "$log"
VISTREL_INSPECTOR=1 XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" "$work/packed" 2> "$log" &
pid=$!
inspect_second_window
close

# A folder that is not there is said plainly, before any window.
status=0
env -u DISPLAY XDG_CACHE_HOME="$work/cache" "$vistrel" --dev "$work/none" 2> "$work/none.log" || status=$?
[ "$status" -eq 2 ] && grep -q "^vistrel: --dev: .*/none is not a folder$" "$work/none.log" ||
  { cat "$work/none.log"; fail "a missing folder: status $status"; }
echo "dev: ok"
