#!/bin/sh
# The program's message boxes under a real X server, read as a screen reader
# reads them (AT-SPI, on a session bus of the test's own). A program whose
# appended datafile is damaged names the file and the damage, shows no
# window and ends with status 1 once the box is closed. A datafile a page
# changed that cannot be saved at the end (on a full 2 MiB tmpfs; root only)
# is named with the reason, stays as it was, and the status is 1. A page
# raising 1,500 messages, or asking many questions at once, gets one box and
# one question at a time, and the program stays up.
# usage: message_boxes.sh VISTREL VISTREL_TOOL SCREEN_PROBE BOX_TEXT SOURCE_DIR WORK_DIR
set -eu
vistrel=$1 tool=$2 probe=$3 box_text=$4 src=$5 work=$6
# A mount namespace of its own, where the script may mount the full disk.
if [ "$(id -u)" -eq 0 ] && [ -z "${IN_OWN_MOUNTS:-}" ] && unshare -m true 2> /dev/null; then
  IN_OWN_MOUNTS=1 exec unshare -m sh "$0" "$@"
fi
caption='Vistrel Beta 0.8 (2011.08.25)'
tab=$(printf '\t')
rm -rf "$work"
mkdir -p "$work/data" "$work/cache"
log="$work/program.log"
: > "$log"
pid= bus_pid=
stop_all() {
  for p in $pid $bus_pid; do kill "$p" 2> /dev/null || true; done
  [ -z "$pid" ] || wait "$pid" 2> /dev/null || true
  mountpoint -q "$work/disk" 2> /dev/null && umount "$work/disk"
  true
}
trap stop_all EXIT
. "$(dirname "$0")/../../support/program.sh"
fail() {
  echo "FAIL: $*"
  sed 's/^/  program: /' "$log"
  exit 1
}

# The X server answers before the first program starts.
tries=0
until "$probe" windows > /dev/null 2>&1; do
  tries=$((tries + 1))
  [ "$tries" -lt 20 ] || fail "no X server on $DISPLAY"
  sleep 0.5
done

bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
DBUS_SESSION_BUS_ADDRESS=$(printf '%s\n' "$bus" | sed -n 1p)
bus_pid=$(printf '%s\n' "$bus" | sed -n 2p)
export DBUS_SESSION_BUS_ADDRESS

# start PROGRAM: runs it in the background, logging anew.
start() {
  XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" "$1" < /dev/null > "$log" 2>&1 &
  pid=$!
}

# await_box LINE: waits until a shown box reads LINE ("TITLE<tab>TEXT");
# false after 60 s or when the program has ended.
box_shown() { "$box_text" 2> /dev/null | grep -qxF "$1"; }
await_box() { await 60 box_shown "$1"; }

# packed NAME: the program of the application folder NAME_app.
packed() {
  "$tool" pack "$work/$1_app" "$work/$1_app.mk" > /dev/null
  cat "$vistrel" "$work/$1_app.mk" > "$work/$1"
  chmod +x "$work/$1"
}

# await_window LINE: waits until `probe windows` lists LINE; false after 60 s.
window_listed() { "$probe" windows | grep -qxF "$1"; }
await_window() { await 60 window_listed "$1"; }

# close_box TITLE: closes the box as its close button would and waits for
# the program to end; its exit status is then in $status.
close_box() {
  "$probe" close "$1" > /dev/null
  await_end 30 || fail "the program did not end once its box was closed"
}

# A damaged program: the datafile's bytes changed as a copy or a download
# may change them.
"$tool" pack --json "$src/one_page.json" "$work/one_page.mk"
size=$(wc -c < "$work/one_page.mk")
{ cat "$vistrel"; head -c $((size - 10)) "$work/one_page.mk"; } > "$work/truncated"
{ cat "$vistrel"; head -c $((size - 8)) "$work/one_page.mk"; printf '\177\177\177\177\177\177\177\177'; } > "$work/tail_changed"
{ cat "$vistrel" "$work/one_page.mk"; printf 'x'; } > "$work/byte_appended"
while IFS='|' read -r name damage; do
  chmod +x "$work/$name"
  start "$work/$name"
  await_box "$caption$tab$work/$name: damaged datafile: $damage" ||
    fail "$name: no box naming the damage; shown: $("$box_text" 2>&1)"
  "$probe" windows | grep -q '^800x600 ' && fail "$name: the main window is shown"
  close_box "$caption"
  [ "$status" -eq 1 ] || fail "$name: exit status $status"
done << CASES
truncated|it is cut short ($((size - 10)) bytes of $size)
tail_changed|its end holds no valid commit mark (changed, or cut short during a commit)
byte_appended|1 byte follows its end
CASES

# A flood of dialogs: after adding a row to a datafile of its own, the page
# makes many calls that each raise one: loads of tables the program's
# datafile lacks (a box, a different text each), or calls that ask for a
# datafile. One box shows at a time: messages that come meanwhile wait for
# it to close, the rest go to stderr; a question asked while another is open
# is answered as cancelled and logged. Every call is answered but the one
# whose dialog shows; the program stays up, each message and question is
# either shown or logged, and the row is saved at the end.
cat > "$work/flood.json" << 'JSON'
{"format":"metakit-dump-1","datafiles":[{"byte_order":"little","views":[
{"name":"items","properties":[{"name":"id","type":"I"},{"name":"data","type":"S"}],"rows":[{"id":1,"data":"one"}]}
]}]}
JSON
picker='Pick a datafile'
picker_shown() { "$probe" windows | grep -qx "[0-9]*x[0-9]* $picker"; }
picker_closed() { ! picker_shown; }
box_closed() { ! "$box_text" 2> /dev/null | grep -qxF "$1"; }
while IFS='|' read -r name total raise; do
  "$tool" pack --json "$work/flood.json" "$work/$name.mk"
  mkdir "$work/${name}_app"
  echo '{"homeurl": "index.html", "namespace": "flood"}' > "$work/${name}_app/vistrel.json"
  cat > "$work/${name}_app/index.html" << HTML
<!DOCTYPE html><html><head><meta charset="utf-8"></head><body><script>
function call(request) {
  return fetch("mem://vistrel/default/call", {method: "POST", body: JSON.stringify(request)}).then((r) => r.text());
}
const total = $total;
let answered = 0;
call({function: "data_loaddb", filename: "$work/$name.mk", dbNameSpace: "f"})
  .then(() => call({function: "sql_insert", from: "f.items", pos: "end", id: 2, data: "flooded"}))
  .then(() => call({function: "sysutil_appcaption", caption: "flooding"}))
  .then(() => {
    for (let i = 0; i < total; ++i)
      $raise.catch(() => {}).finally(() => {
        answered += 1;
        if (answered >= total - 1) call({function: "sysutil_appcaption", caption: "answered " + answered});
      });
  });
</script></body></html>
HTML
  packed "$name"
  start "$work/$name"
  await_window "800x600 answered $((total - 1))" || fail "$name: the calls were not answered; windows: $("$probe" windows)"
  dialogs=$({ "$box_text"; "$probe" windows | grep -x "[0-9]*x[0-9]* $picker"; } | grep -c . || true)
  [ "$dialogs" -eq 1 ] || fail "$name: not one dialog on screen but: $("$box_text"; "$probe" windows)"
  # Closing each dialog in turn shows the next message that waited.
  shown=0
  dialog_or_done() { "$box_text" 2> /dev/null | grep -q . || picker_shown || window_listed "800x600 answered $total"; }
  while ! window_listed "800x600 answered $total"; do
    [ "$shown" -le "$total" ] || fail "$name: the dialogs do not end"
    await 60 dialog_or_done || fail "$name: neither a dialog nor the last call answered; windows: $("$probe" windows)"
    if picker_shown; then
      "$probe" close "$picker" > /dev/null
      await 60 picker_closed || fail "$name: the file dialog did not close"
    else
      box=$("$box_text" | head -n 1)
      [ -n "$box" ] || continue
      "$probe" close "${box%%"$tab"*}" > /dev/null
      await 60 box_closed "$box" || fail "$name: the box did not close: $box"
    fi
    shown=$((shown + 1))
  done
  logged=$(grep -c -e 'too many messages waiting, not shown: ' -e 'answered as cancelled, another question is open: ' "$log" || true)
  [ $((shown + logged)) -eq "$total" ] || fail "$name: $shown dialogs shown and $logged logged of $total"
  [ -z "$("$box_text")" ] || fail "$name: a box is left: $("$box_text")"
  "$probe" close "answered $total" > /dev/null
  await_end 30 || fail "$name: the program did not end once its window was closed"
  [ "$status" -eq 0 ] || fail "$name: exit status $status"
  "$tool" dump --text "$work/$name.mk" | grep -q flooded || fail "$name: the row added before the flood was not saved"
done << CASES
tables|1500|fetch("mem://vistrel/mydata/default/missing" + i + "/x.png")
questions|300|call({function: "data_loaddb", dbNameSpace: "q" + i, dlgTitle: "$picker"})
CASES

# A full disk at the end: the page adds a row to a datafile it opened
# read-write, then the disk fills up and the user closes the window.
if [ -z "${IN_OWN_MOUNTS:-}" ]; then
  echo "skipped the full disk: mounting a tmpfs needs root"
  echo "message boxes: ok"
  exit 0
fi
disk="$work/disk"
mkdir "$disk"
if ! mount -t tmpfs -o size=2m tmpfs "$disk"; then
  echo "skipped the full disk: cannot mount a tmpfs"
  echo "message boxes: ok"
  exit 0
fi
cat > "$work/n.json" << 'JSON'
{"format":"metakit-dump-1","datafiles":[{"byte_order":"little","views":[
{"name":"items","properties":[{"name":"id","type":"I"},{"name":"data","type":"B"}],"rows":[{"id":1,"data":{"hex":"6f6e65"}}]}
]}]}
JSON
"$tool" pack --json "$work/n.json" "$disk/n.mk"
cp "$disk/n.mk" "$work/n_before.mk"
mkdir "$work/saver_app"
echo '{"homeurl": "index.html", "namespace": "saver"}' > "$work/saver_app/vistrel.json"
cat > "$work/saver_app/index.html" << HTML
<!DOCTYPE html><html><head><meta charset="utf-8"></head><body><script>
function call(request) {
  return fetch("mem://vistrel/default/call", {method: "POST", body: JSON.stringify(request)}).then((r) => r.text());
}
call({function: "data_loaddb", filename: "$disk/n.mk", dbNameSpace: "n"})
  .then(() => call({function: "sql_insert", from: "n.items", pos: "end", id: 2, data: "b".repeat(600000)}))
  .then(() => call({function: "sql_query", querystr: "select id from n.items"}))
  .then((rows) => call({function: "sysutil_appcaption", caption: "ids " + JSON.parse(rows).map((row) => row.id)}));
</script></body></html>
HTML
packed saver
start "$work/saver"
await_window "800x600 ids 1,2" || fail "the page did not add its row; windows: $("$probe" windows)"
dd if=/dev/zero of="$disk/filler" bs=65536 2> /dev/null || true
"$probe" close "ids 1,2" > /dev/null
await_box "ids 1,2${tab}The changes to datafile $disk/n.mk (namespace n) could not be saved: No space left on device" ||
  fail "no box naming the datafile and the reason; shown: $("$box_text" 2>&1)"
close_box "ids 1,2"
[ "$status" -eq 1 ] || fail "a datafile not saved at the end: exit status $status"
cmp -s "$disk/n.mk" "$work/n_before.mk" || fail "the datafile that could not be saved was changed"
[ "$(ls -A "$disk")" = "$(printf 'filler\nn.mk')" ] || fail "left in the disk: $(ls -A "$disk")"
echo "message boxes: ok"
