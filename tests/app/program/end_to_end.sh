#!/bin/sh
# The program as a user starts it: an application datafile appended to a copy
# of vistrel, run on the X display this script is given (xvfb-run). The page
# (app/) exercises the script calls and writes what it saw into out.log of
# results.mk; this script takes a screenshot, lets the page exit (go.mk gets
# a row), and checks what the page saved.
# usage: end_to_end.sh VISTREL VISTREL_TOOL SCREEN_PROBE SOURCE_DIR WORK_DIR
set -eu
vistrel=$1 tool=$2 probe=$3 src=$4 work=$5
rm -rf "$work"
mkdir -p "$work/data" "$work/cache"

fail() { echo "FAIL: $*"; [ -f "$work/program.log" ] && sed 's/^/  program: /' "$work/program.log"; exit 1; }
. "$(dirname "$0")/../../support/program.sh"
hex() { od -An -v -tx1 | tr -d ' \n'; }

# The application datafile: the files of app/ in box_files, its start page
# in box_config, its namespace in sys_info.
{
  printf '{"format":"metakit-dump-1","datafiles":[{"byte_order":"little","views":[\n'
  printf '{"name":"box_files","properties":[{"name":"id","type":"I"},{"name":"filename","type":"S"},{"name":"data","type":"B"}],"rows":['
  id=0 sep=''
  for f in index.html app.js style.css block.png; do
    printf '%s{"id":%d,"filename":"%s","data":{"hex":"%s"}}' "$sep" "$id" "$f" "$(hex < "$src/app/$f")"
    id=$((id + 1)) sep=','
  done
  printf ',{"id":%d,"filename":"sine.mp3","data":{"hex":"%s"}}' "$id" "$(hex < "$src/../../fixtures/audio/sine-1khz.mp3")"
  printf ']},\n{"name":"box_config","properties":[{"name":"homeurl","type":"B"}],"rows":[{"homeurl":{"hex":"%s"}}]},\n' \
    "$(printf index.html | hex)"
  printf '{"name":"sys_info","properties":[{"name":"name","type":"S"},{"name":"value","type":"B"}],"rows":[{"name":"namespace","value":{"hex":"%s"}}]}\n' \
    "$(printf e2eapp | hex)"
  printf ']}]}\n'
} > "$work/app.json"
"$tool" pack --json "$work/app.json" "$work/app.mk"
# A document the page opens with data_loaddb: its pages are shown from an
# origin of their own and may not call.
{
  printf '{"format":"metakit-dump-1","datafiles":[{"byte_order":"little","views":[{"name":"box_files","properties":[{"name":"id","type":"I"},{"name":"filename","type":"S"},{"name":"data","type":"B"}],"rows":['
  printf '{"id":0,"filename":"hostile.html","data":{"hex":"%s"}},' "$(hex < "$src/doc/hostile.html")"
  printf '{"id":1,"filename":"second.html","data":{"hex":"%s"}},' "$(hex < "$src/doc/second.html")"
  printf '{"id":2,"filename":"pic.png","data":{"hex":"%s"}},' "$(hex < "$src/app/block.png")"
  printf '{"id":3,"filename":"sound.mp3","data":{"hex":"%s"}}' "$(hex < "$src/../../fixtures/audio/sine-1khz.mp3")"
  printf ']}]}]}\n'
} > "$work/doc.json"
"$tool" pack --json "$work/doc.json" "$work/doc.mk"
cat "$vistrel" "$work/app.mk" > "$work/e2e-app"
chmod +x "$work/e2e-app"
"$tool" pack --json "$src/results.json" "$work/results.mk"
"$tool" pack --json "$src/wait.json" "$work/go.mk"
"$tool" pack --json "$src/go.json" "$work/go.ready"

# No sound server here: SDL's dummy driver takes the sound.
SDL_AUDIODRIVER=dummy XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" "$work/e2e-app" > "$work/program.log" 2>&1 &
pid=$!

# The page shows its colour block (style sheet) and the stored picture only
# once every call has been made and saved.
block=0 picture=0 tries=0
while :; do
  kill -0 "$pid" 2>/dev/null || fail "the program ended before its page was shown"
  block=$("$probe" colour 200 40 160)
  picture=$("$probe" colour 32 160 96)
  [ "$block" -ge 36000 ] && [ "$picture" -ge 12000 ] && break
  tries=$((tries + 1))
  [ "$tries" -lt 240 ] || { kill "$pid"; fail "no page on the screen (block $block, picture $picture pixels); windows: $("$probe" windows | tr '\n' ';')"; }
  sleep 0.5
done
"$probe" windows > "$work/windows.txt"
grep -qx '800x600 E2E caption' "$work/windows.txt" || { kill "$pid"; fail "window: $(cat "$work/windows.txt")"; }

mv "$work/go.ready" "$work/go.mk"
await_end 60 || { kill "$pid"; fail "the program did not exit after sysutil_appexit"; }
[ "$status" -eq 0 ] || fail "exit status $status"

"$tool" dump "$work/results.mk" > "$work/results.txt"
failures=0
while IFS='|' read -r name value; do
  grep -qF "\"name\": \"$name\", \"value\": \"$value\"}" "$work/results.txt" || {
    echo "FAIL: $name: expected \"$value\", got: $(grep -F "\"name\": \"$name\"" "$work/results.txt" || echo nothing)"
    failures=$((failures + 1))
  }
done < "$src/expected_log.txt"
for unwanted in '"name": "intruder"' '"name": "error"' '"title": "three"'; do
  grep -qF "$unwanted" "$work/results.txt" && { echo "FAIL: $unwanted in the results"; failures=$((failures + 1)); }
done
for wanted in '{"id": 1, "title": "changed"}' '{"id": 4, "title": "中文 added"}'; do
  grep -qF "$wanted" "$work/results.txt" || { echo "FAIL: no $wanted in out.items"; failures=$((failures + 1)); }
done
# The document's calls reached the program and were refused there: XHR, fetch
# (cors, no-cors, no-cors without a Referer), a worker's fetch and XHR. Its
# forms posted into a frame and a window never leave the page: its policy
# opens no window and frames nothing of the application's host.
refused=$(grep -c 'refused a script call from' "$work/program.log" || true)
[ "$refused" -ge 6 ] || { echo "FAIL: $refused of the document's calls refused by the program, expected 6"; failures=$((failures + 1)); }
grep -q 'refused a script call from null' "$work/program.log" && { echo "FAIL: a form of the document was posted"; failures=$((failures + 1)); }
# What the document's pictures and sounds found wrong went to the log, not to the user.
for logged in 'not shown: no datafile holds the namespace of mem://vistrel/nowhere/x.png' 'not shown: .*nosuchtable' \
  'not shown: .*nosoundtable'; do
  grep -q "$logged" "$work/program.log" || { echo "FAIL: no \"$logged\" in the log"; failures=$((failures + 1)); }
done
[ -d "$work/data/vistrel/e2eapp" ] || { echo "FAIL: no website data folder for the namespace under XDG_DATA_HOME"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] || { cat "$work/results.txt"; fail "$failures checks"; }
echo "end to end: ok"
