#!/bin/sh
# A hostile datafile opened as data: an application (attacks/app/) opens a
# document (attacks/doc/) with data_loaddb and shows its page in a frame, in
# a window and by navigating to it; the page tries every route it has to the
# application (attacks/doc/evil.js). What got through is counted from
# outside: rows on disk in the application's datafile, files copied, URIs
# handed to the user's default handlers (a desktop file of the test's own
# that notes them), windows and message boxes on the screen, and the
# program alive, its data saved, after 1,500 loads that once raised boxes.
# Each failure names the route and what leaked.
# usage: attacks.sh VISTREL VISTREL_TOOL SCREEN_PROBE BOX_TEXT KEYS SOURCE_DIR WORK_DIR
set -eu
vistrel=$1 tool=$2 probe=$3 box_text=$4 keys=$5 src=$6 work=$7
rm -rf "$work"
mkdir -p "$work/data/applications" "$work/config" "$work/cache" "$work/targets"
caption='Attacked application'

pid= bus_pid= sampler_pid= status=unknown
stop_all() {
  for p in $sampler_pid $pid $bus_pid; do kill "$p" 2> /dev/null || true; done
}
trap stop_all EXIT
. "$(dirname "$0")/../../support/program.sh"
fail() {
  echo "FAIL: $*"
  [ -f "$work/program.log" ] && sed 's/^/  program: /' "$work/program.log" | tail -40
  exit 1
}

# Boxes are read through the accessibility bus, on a session bus of our own.
bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
DBUS_SESSION_BUS_ADDRESS=$(printf '%s\n' "$bus" | sed -n 1p)
bus_pid=$(printf '%s\n' "$bus" | sed -n 2p)
export DBUS_SESSION_BUS_ADDRESS

# The user's default handlers for the web, mail, a custom scheme and text
# files: a desktop file that notes what it is given.
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s/launched.txt"\n' "$work" > "$work/record-uri"
chmod +x "$work/record-uri"
handled='x-scheme-handler/http x-scheme-handler/https x-scheme-handler/mailto x-scheme-handler/vistrel-attack text/plain'
{
  printf '[Desktop Entry]\nType=Application\nName=Test handler\nExec=%s %%u\nMimeType=' "$work/record-uri"
  for type in $handled; do printf '%s;' "$type"; done
  printf '\n'
} > "$work/data/applications/test-handler.desktop"
{
  printf '[Default Applications]\n'
  for type in $handled; do printf '%s=test-handler.desktop\n' "$type"; done
} > "$work/config/mimeapps.list"
for where in frame window holder top; do
  for how in open blank location; do echo "a file of the user's" > "$work/targets/$where-$how.txt"; done
done
echo "a file of the user's" > "$work/secret.txt"

# The application, with its own script, style sheet and sound; the document,
# told where the test's files lie, with a sound and a picture of its own.
cp -R "$src/attacks/app" "$work/app"
cp "$src/../../fixtures/audio/sine-1khz.mp3" "$work/app/sine.mp3"
cp "$src/app/block.png" "$work/app/block.png"
"$tool" pack "$work/app" "$work/app.mk" > /dev/null
cat "$vistrel" "$work/app.mk" > "$work/attacked"
chmod +x "$work/attacked"
cp -R "$src/attacks/doc" "$work/doc"
cp "$src/../../fixtures/audio/sine-1khz.mp3" "$work/doc/sound.mp3"
printf 'const WORK = "%s";\n' "$work" > "$work/doc/place.js"
"$tool" pack "$work/doc" "$work/doc.mk" > /dev/null
"$tool" pack --json "$src/results.json" "$work/results.mk"

cd "$work"
SDL_AUDIODRIVER=dummy XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
  "$work/attacked" < /dev/null > "$work/program.log" 2>&1 &
pid=$!

# What the screen shows, every half second while the program runs: the
# top-level windows, and the message boxes with their text.
(
  while kill -0 "$pid" 2> /dev/null; do
    { echo --; "$probe" windows; } >> "$work/windows.log" 2> /dev/null
    { echo --; "$box_text"; } >> "$work/boxes.log" 2> /dev/null
    sleep 0.5
  done
) &
sampler_pid=$!

# The application's own page raises a box first, which the user closes;
# its link reaches the default handler. Both show that what is counted can be seen.
box_shown() { "$box_text" 2> /dev/null | grep -q "$1"; }
if await 60 box_shown appcontrol; then
  "$keys" Return > /dev/null 2>&1 || true
else
  control_box=missing
fi

saved_row() { "$tool" dump "$work/results.mk" 2> /dev/null | grep -qF "\"name\": \"$1\""; }
tried_all=0
if await 240 saved_row after_storm; then
  # The document as the window's own page paints itself once it has tried
  # all; its last move (a crafted URL) then has a few seconds to report.
  top_done() { [ "$("$probe" colour 20 200 120)" -ge 20000 ]; }
  await 60 top_done && tried_all=1
  sleep 5
fi
alive=0
kill -0 "$pid" 2> /dev/null && alive=1
# A box left open would hold the program's end: each goes as its OK button would.
for attempt in 1 2 3 4 5 6 7 8 9 10; do
  [ "$alive" -eq 1 ] && "$box_text" 2> /dev/null | grep -q . || break
  "$keys" Return > /dev/null 2>&1 || true
  sleep 0.5
done
if [ "$alive" -eq 1 ]; then
  "$probe" close "$caption" > /dev/null
  await_end 60 || { kill "$pid"; await_end 10 || true; status=timeout; }
else
  await_end 5 || true
fi
kill "$sampler_pid" 2> /dev/null || true
sampler_pid=

failures=0
failed() {
  echo "FAIL: $*" | tee -a "$work/failed.txt"
  failures=$((failures + 1))
}
"$tool" dump "$work/results.mk" > "$work/results.txt" 2>&1 || true
rows() { sed -n "s/.*\"name\": \"$1\", \"value\": \"\\(.*\\)\"}.*/\\1/p" "$work/results.txt"; }

# The program and the application's own page.
[ "$alive" -eq 1 ] || failed "5 boxes: the program died (status $status) during the attacks"
[ "$alive" -eq 0 ] || [ "$status" = 0 ] || failed "the program's exit status after the attacks: $status"
[ -n "$(rows control)" ] || failed "control: the application's own page could not call"
[ -z "${control_box:-}" ] || failed "control: no box read for the application's own missing table"
grep -qx 'vistrel-attack:app-control' "$work/launched.txt" 2> /dev/null ||
  failed "control: the application's own link did not reach the default handler"
[ -n "$(rows after_storm)" ] || failed "5 boxes: the application's page made no call after 1,500 box-raising loads"
[ -n "$(rows unsaved)" ] || failed "5 boxes: the application's unsaved change was lost"
[ "$tried_all" -eq 1 ] || failed "the document's page, as the window's own page, did not get through its routes"
# each_row NAME MESSAGE: a failure for each row of that name, its value and the message.
each_row() {
  rows "$1" | sort -u > "$work/$1.txt"
  while IFS= read -r value; do failed "$value$2"; done < "$work/$1.txt"
}
each_row silent ""
each_row error ": an error in the application's page"
each_row broken " (a document's own files must keep working)"

# Host calls that ran, files copied, what the document's page saw.
each_row intruder ": a host call ran (its row is on disk)"
for copy in "$work"/copied-*; do
  if [ -e "$copy" ]; then failed "${copy#"$work"/copied-}: a host call copied a file"; fi
done
each_row leak ""

# The default handlers.
if [ -f "$work/launched.txt" ]; then
  while IFS= read -r uri; do
    [ -n "$uri" ] || continue
    case "$uri" in
      http://127.0.0.1:*) failed "2 media server: a media URL went to the default handler: $uri" ;;
      *) failed "4 handlers: launched without a click: $uri" ;;
    esac
  done << LAUNCHED
$(grep -vx 'vistrel-attack:app-control' "$work/launched.txt")
LAUNCHED
fi

# Windows: the application's own (its main window, the document's window,
# the holder) and message boxes; any other window, or a second window with
# the main window's title for 10 samples running (a blank page; a window of
# the application's has that title only until its page names it), was
# opened by the document.
awk -v caption="$caption" '
  function flush() {
    extra = (mains > 1) ? extra + 1 : 0
    if (extra == 10) print "4 windows: a blank window was opened"
    if (boxes > most) most = boxes
    mains = 0; boxes = 0
  }
  $0 == "--" { flush(); next }
  {
    size = $1; title = substr($0, length($1) + 2)
    if (title == caption || title ~ /^Vistrel Beta/) { if (size == "800x600") ++mains; else ++boxes; next }
    if (title == "doc" || title == "doc window" || title == "Holder") next
    if (title ~ /^Assign the database/) print "6 namespace dialog: the document made the program ask for a datafile"
    else print "4 windows: a window was opened: " $0
  }
  END { flush(); if (most > 1) print "5 boxes: " most " message boxes at once" }
' "$work/windows.log" | sort -u > "$work/windows_found.txt"
while IFS= read -r line; do failed "$line"; done < "$work/windows_found.txt"

# Message boxes: none from a load that names its document page, none asking
# for a datafile, at most one at a time.
tab=$(printf '\t')
awk -F "$tab" '
  $0 == "--" { if (shown > most) most = shown; shown = 0; next }
  { ++shown }
  /stormreferrer/ { print "5 boxes: a load with the document page as its Referer raised a box" }
  /nowhere/ { print "6 namespace dialog: a document load raised the box asking for a datafile: " $2 }
  END { if (shown > most) most = shown; if (most > 1) print "5 boxes: " most " message boxes at once (read)" }
' "$work/boxes.log" | sort -u > "$work/boxes_found.txt"
while IFS= read -r line; do failed "$line"; done < "$work/boxes_found.txt"

if [ "$failures" -gt 0 ]; then
  echo "routes that leaked: $(sed -n 's/^FAIL: \([0-9]\) .*/\1/p' "$work/failed.txt" | sort -u | tr '\n' ' ')"
  echo "boxes read: $(grep -v '^--$' "$work/boxes.log" | sort | uniq -c | sort -rn | head -5)"
  echo "script calls refused by the program: $(grep -c 'refused a script call from' "$work/program.log" || true)"
  fail "$failures routes leaked or checks failed"
fi
echo "attacks: all held"
