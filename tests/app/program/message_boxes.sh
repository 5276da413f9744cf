#!/bin/sh
# The program's message boxes under a real X server, read as a screen reader
# reads them (AT-SPI, on a session bus of the test's own). A program whose
# appended datafile is damaged names the file and the damage, shows no
# window and ends with status 1 once the box is closed. A datafile a page
# changed that cannot be saved at the end (on a full 2 MiB tmpfs; root only)
# is named with the reason, stays as it was, and the status is 1.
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
"$tool" pack "$work/saver_app" "$work/saver_app.mk" > /dev/null
cat "$vistrel" "$work/saver_app.mk" > "$work/saver"
chmod +x "$work/saver"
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
