#!/bin/sh
# vistrel --dev FOLDER: the folder (dev/) is served without packing, its
# console reaches stderr with file and line, the manifest's table is there
# to query, and a changed file reloads the page, which says so.
# vistrel-tool is found beside the program, as installed.
# usage: dev.sh VISTREL VISTREL_TOOL SCREEN_PROBE SOURCE_DIR WORK_DIR
set -eu
vistrel=$1 src=$4 work=$5
rm -rf "$work"
mkdir -p "$work/data" "$work/cache"
cp -R "$src/dev" "$work/app"
log="$work/stderr.log"
fail() { echo "FAIL: $*"; sed 's/^/  program: /' "$log"; exit 1; }
pid=
trap '[ -z "$pid" ] || kill "$pid" 2> /dev/null || true' EXIT

# Waits until stderr has a line matching $1 (grep -E); false after 60 s.
await_line() {
  tries=0
  until grep -qE "$1" "$log"; do
    kill -0 "$pid" 2> /dev/null || return 1
    tries=$((tries + 1))
    [ "$tries" -lt 120 ] || return 1
    sleep 0.5
  done
}

XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" "$vistrel" --dev "$work/app" 2> "$log" &
pid=$!
await_line '^console: LOG mem://vistrel/default/app\.js:2: version 1 \{"of":"app\.js"\}$' || fail "no console line for version 1"
await_line '^console: ERROR mem://vistrel/default/app\.js:6: Uncaught Error: boom$' || fail "no uncaught error with its line"
await_line '^console: INFO .*app\.js:5: rows \[\{"id":1,"title":"Hello"\}\]' || fail "the manifest's table did not answer"

# An editor's save: a new file renamed over the old one.
sed 's/version 1/version 2/' "$work/app/app.js" > "$work/app/app.js.new"
mv "$work/app/app.js.new" "$work/app/app.js"
await_line 'app\.js:2: version 2' || fail "the page did not reload with the changed file"
# A new file in a new folder is served too.
mkdir "$work/app/more"
echo 'console.warn("more here");' > "$work/app/more/more.js"
echo '<script src="more/more.js"></script>' >> "$work/app/index.html"
await_line '^console: WARN .*more/more\.js:1: more here$' || fail "a new file in a new folder was not served"

kill "$pid"
wait "$pid" 2> /dev/null || true
pid=
ls "$work/cache/vistrel/dev/"app-*.mk > /dev/null || fail "no scratch datafile in the cache folder"
echo "dev: ok"
