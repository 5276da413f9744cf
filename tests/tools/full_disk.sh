#!/bin/sh
# A full disk as a page meets it, on a 2 MiB tmpfs: a save that does not fit
# answers the error and keeps the rows, a save after space was freed writes
# them with no hole, a datafile that cannot be saved at the end is named and
# the exit status is 1, and pack says why it could not write.
# Needs to mount a tmpfs (root, or a user namespace); skipped (77) otherwise.
# Arguments: the vistrel-tool command, the notes fixture folder, and for the
# Windows tool the wine folder of its build (cmake/wine_run.sh).
set -u
tool=$1 notes=$2 wine=${3:-}
if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null; then
  echo "skipped: mounting a tmpfs needs root"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/disk"
# A mount namespace of its own: the tmpfs goes away with the script.
unshare -m sh -s "$tool" "$notes" "$work" "$wine" <<'EOF'
set -u
tool=$1 notes=$2 work=$3 wine=$4
disk=$work/disk
mount -t tmpfs -o size=2m tmpfs "$disk" || { echo "skipped: cannot mount a tmpfs"; exit 77; }
if [ -n "$wine" ]; then
  # The build's wineserver opens files in its own mount namespace, which has
  # no tmpfs: the tool runs under a wineserver of this namespace, on a layer
  # over the build's prefix that keeps this run's changes to itself.
  mkdir "$work/layer" "$work/layer.work"
  mount -t overlay overlay -o "lowerdir=$wine/prefix,upperdir=$work/layer,workdir=$work/layer.work" "$wine/prefix" ||
    { echo "skipped: cannot lay a layer over the wine prefix"; exit 77; }
  trap 'WINEPREFIX="$wine/prefix" wineserver -k 2>/dev/null' EXIT
fi
failed=0
fail() { echo "FAILED: $*"; failed=1; }

cat >"$work/n.json" <<'JSON'
{"format":"metakit-dump-1","datafiles":[{"byte_order":"little","views":[
{"name":"items","properties":[{"name":"id","type":"I"},{"name":"data","type":"B"}],"rows":[{"id":1,"data":{"hex":"6f6e65"}}]}
]}]}
JSON
"$tool" pack --json "$work/n.json" "$disk/n.mk" || fail "pack --json"
cp "$disk/n.mk" "$work/twin.mk"
# Leaves about 300 KB free.
dd if=/dev/zero of="$disk/filler" bs=1024 count=1700 2>/dev/null
big=$(head -c 600000 /dev/zero | tr '\0' 'b')
insert="{\"function\":\"sql_insert\",\"from\":\"n.items\",\"pos\":\"end\",\"id\":2,\"data\":\"$big\"}"
save='{"function":"data_saveDB","dbnamespace":"n"}'

# The requests go through a pipe that waits for each answer, so the space
# can be freed between the two saves.
mkfifo "$work/in"
"$tool" call --open "n=$disk/n.mk" <"$work/in" >"$work/out" 2>"$work/err" &
pid=$!
exec 3>"$work/in"
answers() { wc -l <"$work/out"; }
await() { tries=0; while [ "$(answers)" -lt "$1" ] && [ $tries -lt 100 ]; do sleep 0.1; tries=$((tries + 1)); done; }
echo "$insert" >&3; await 1
echo "$save" >&3; await 2
rm "$disk/filler"
echo "$save" >&3; await 3
exec 3>&-
wait $pid || fail "call exited $? after the second save"
[ "$(sed -n 2p "$work/out")" = '"Error: cannot save n: No space left on device"' ] ||
  fail "first save answered $(sed -n 2p "$work/out")"
[ "$(sed -n 3p "$work/out")" = '"S_OK"' ] || fail "second save answered $(sed -n 3p "$work/out")"
"$tool" dump "$disk/n.mk" | grep -q '"id": 2, "data": {"size": 600000' || fail "the row is not in the saved datafile"
printf '%s\n%s\n' "$insert" "$save" | "$tool" call --open "n=$work/twin.mk" >/dev/null
[ "$(wc -c <"$disk/n.mk")" -eq "$(wc -c <"$work/twin.mk")" ] ||
  fail "hole: $(wc -c <"$disk/n.mk") bytes where one save wrote $(wc -c <"$work/twin.mk")"

# A datafile that cannot be saved at the end: named, and exit status 1.
dd if=/dev/zero of="$disk/filler" bs=1024 count=2000 2>/dev/null
printf '%s\n' "{\"function\":\"sql_insert\",\"from\":\"n.items\",\"pos\":\"end\",\"id\":3,\"data\":\"$big\"}" |
  "$tool" call --open "n=$disk/n.mk" >/dev/null 2>"$work/err"
status=$?
[ $status -eq 1 ] || fail "call ended with $status when the datafile could not be saved"
grep -qF "message: \"The changes to datafile $disk/n.mk (namespace n) could not be saved: No space left on device\"" \
  "$work/err" || fail "end message: $(cat "$work/err")"

# pack into the full disk names the reason.
"$tool" pack "$notes" "$disk/out.mk" 2>"$work/err"
[ $? -eq 1 ] || fail "pack into a full disk did not exit 1"
grep -q "^vistrel-tool: cannot write $disk/out.mk: No space left on device\$" "$work/err" ||
  fail "pack said: $(cat "$work/err")"
ls -A "$disk" | grep -qv '^\(n.mk\|filler\)$' && fail "left in the disk: $(ls -A "$disk")"

umount "$disk"
[ $failed -eq 0 ] && echo "full disk: ok"
exit $failed
EOF
