#!/bin/sh
# The demo application as its user runs it, on the X display this script is
# given (xvfb-run). The demo's files are packed with selftest.js, which works
# the demo's own controls (notes, music, datafiles, window) and writes what it
# saw into results.mk beside the program. Meanwhile this script answers the
# message box of a sound that cannot be played, the Save As dialog and the
# box of "Build program…"; once the page is done it
# checks the window, what was saved, the copies and the built program, then
# lets the page exit through its Exit button.
# Values in expected_log.txt are written as the dump writes them (quotes escaped).
# usage: demo_test.sh VISTREL VISTREL_TOOL SCREEN_PROBE KEYS STAGED_DEMO MANIFEST SOURCE_DIR WORK_DIR
set -eu
vistrel=$1 tool=$2 probe=$3 keys=$4 staged=$5 manifest=$6 src=$7 work=$8
rm -rf "$work"
mkdir -p "$work/app" "$work/data" "$work/cache"
[ -d "$staged" ] || { echo "FAIL: no staged demo at $staged: build the vistrel-demo target first"; exit 1; }

fail() {
  echo "FAIL: $*"
  [ -f "$work/program.log" ] && sed 's/^/  program: /' "$work/program.log"
  exit 1
}
# A check that fails leaves no program behind.
pid=
trap '[ -z "$pid" ] || kill "$pid" 2> /dev/null || true' EXIT
. "$(dirname "$0")/../support/program.sh"
not() { ! "$@"; }

# The demo with its self-test, which the page loads after its own scripts.
cp -R "$staged/." "$work/app/"
cp "$src/selftest.js" "$work/app/"
sed -i 's#^</body>#<script src="selftest.js"></script>\n</body>#' "$work/app/index.html"
grep -q 'selftest.js' "$work/app/index.html" || fail "no </body> line in the demo's index.html"
"$tool" pack "$work/app" "$work/demo.mk" --manifest "$manifest"
"$tool" build --runtime "$vistrel" --out "$work/vistrel-demo" "$work/demo.mk"

# Beside the program: the log, the datafile the Datafiles view opens (the
# demo's own), a file to store in it, and the flag that lets the page exit.
"$tool" pack --json "$src/results.json" "$work/results.mk"
cp "$work/demo.mk" "$work/sample.mk"
printf 'stored by the demo test 测试\n' > "$work/attachment.txt"
"$tool" pack --json "$src/go.json" "$work/go.ready"
"$tool" pack --json "$src/old_notebook.json" "$work/old-notebook.mk"

cd "$work"
XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" \
  "$work/vistrel-demo" > "$work/program.log" 2>&1 &
pid=$!

finished() { "$tool" dump "$work/results.mk" 2> /dev/null | grep -qF '"name": "finished"'; }

# "Build program…" asks where to write the program, then reports in a box
# titled like the main window (the caption the demo sets).
# Before them the music view plays what is not a sound: a box says so.
answered_error=no answered_save=no answered_box=no tries=0 typed_at=-100
until finished; do
  kill -0 "$pid" 2> /dev/null || fail "the program ended before the self-test finished"
  windows=$("$probe" windows)
  if [ "$answered_error" = no ] && printf '%s\n' "$windows" | grep -v '^800x600 ' | grep -qx '[0-9]*x[0-9]* Vistrel Demo'; then
    sleep 0.5
    "$keys" Return || fail "could not close the box of the sound"
    answered_error=yes
  elif [ $((tries - typed_at)) -ge 10 ] && printf '%s\n' "$windows" | grep -qx '[0-9]*x[0-9]* Save As'; then
    # The dialog takes the keyboard only once it has drawn itself, later on a
    # busy machine: type again while it is still there.
    sleep 1
    "$keys" ctrl+a "text:$work/exported-demo.exe" Return || fail "could not type into Save As"
    answered_save=yes typed_at=$tries
  elif [ "$answered_save" = yes ] && [ "$answered_box" = no ] &&
    printf '%s\n' "$windows" | grep -v '^800x600 ' | grep -qx '[0-9]*x[0-9]* Vistrel Demo'; then
    sleep 0.5
    "$keys" Return || fail "could not close the box"
    answered_box=yes
  fi
  tries=$((tries + 1))
  [ "$tries" -lt 300 ] || { fail "the self-test did not finish; windows: $windows"; }
  sleep 0.3
done
[ "$answered_error" = yes ] || { fail "no box for the sound that cannot be played"; }
[ "$answered_box" = yes ] || { fail "no Save As dialog and box for Build program (save: $answered_save)"; }

# The page is done and waits: the window as the user sees it.
"$probe" windows > "$work/windows.txt"
grep -qx '800x600 Demo 演示' "$work/windows.txt" || { fail "window: $(cat "$work/windows.txt")"; }
sidebar=$("$probe" colour 29 42 58)
accent=$("$probe" colour 47 109 181)
[ "$sidebar" -ge 90000 ] && [ "$accent" -ge 2000 ] ||
  { fail "the demo's look is not on the screen (sidebar $sidebar, accent $accent pixels)"; }

# Saved while the program still runs: the notebook as Save note left it.
query() {
  printf '{"function":"sql_query","querystr":"%s"}\n' "$2" | "$tool" call --open-ro "x=$1" 2>&1
}
query "$work/vistrel-demo-notes.mk" 'select id,title,body from x.notes' > "$work/notebook.txt"

mv "$work/go.ready" "$work/go.mk"
await_end 30 || fail "the program did not exit through the Exit button"
[ "$status" -eq 0 ] || fail "exit status $status"

failures=0
check() {  # check MESSAGE COMMAND...: counts a failure when the command fails
  message=$1
  shift
  "$@" || { echo "FAIL: $message"; failures=$((failures + 1)); }
}

stores_file() {
  [ -f "$1" ] && query "$1" "select filename from x.box_files where filename=$2" | grep -qF "$2"
}

"$tool" dump "$work/results.mk" > "$work/results.txt"
while IFS='|' read -r name value; do
  check "$name: expected \"$value\", got: $(grep -F "\"name\": \"$name\"" "$work/results.txt" || echo nothing)" \
    grep -qF "\"name\": \"$name\", \"value\": \"$value\"}" "$work/results.txt"
done < "$src/expected_log.txt"
check "a flow stopped: $(grep -F '"stopped_in_' "$work/results.txt")" not grep -qF '"stopped_in_' "$work/results.txt"

for wanted in '三体 (读完了)' 'Buy tea 买茶' '购物清单' '会议记录'; do
  check "the saved notebook has no $wanted: $(cat "$work/notebook.txt")" grep -qF "$wanted" "$work/notebook.txt"
done
check "the deleted note is still in the notebook" not grep -qF 'to be deleted' "$work/notebook.txt"
# The older notebook, saved with its notes table; its files stay.
query "$work/old-notebook.mk" 'select id,title from x.notes where id=1' > "$work/old-notebook.txt"
check "the older notebook's notes table: $(cat "$work/old-notebook.txt")" grep -qF 'Old note 旧笔记' "$work/old-notebook.txt"
check "the older notebook lost its files" stores_file "$work/old-notebook.mk" notes/1.json

# The datafile as saved, its copy, and the program built from it.
for file in sample.mk backup.mk exported-demo.exe; do
  check "$file is missing or does not store attachment.txt" stores_file "$work/$file" attachment.txt
done
if [ -f "$work/exported-demo.exe" ]; then
  runtime_size=$(wc -c < "$vistrel")
  check "the built program does not start with the runtime" cmp -s -n "$runtime_size" "$vistrel" "$work/exported-demo.exe"
  check "the built program is not the runtime followed by sample.mk" \
    test "$(wc -c < "$work/exported-demo.exe")" -eq $((runtime_size + $(wc -c < "$work/sample.mk")))
  check "the built program is not executable" test -x "$work/exported-demo.exe"
fi
check "no sound reached the audio device" test -s "$work/audio.raw"

[ "$failures" -eq 0 ] || { cat "$work/results.txt"; fail "$failures checks"; }
echo "demo end to end: ok"
