#!/bin/sh
# As root, on this machine: the runtime's, the demo's and the chime's
# packages (made by deb_packages.sh) installed with apt-get, the two
# applications started from /usr/bin by an ordinary user under Xvfb, side by
# side: each window has its application's class and icon, the chime plays
# its stored sound. Then apt-get remove takes away every file the packages
# brought, and the user's data stays. The packages are removed whatever
# happens; machines where one of them is already installed are skipped.
# usage: deb_install.sh PACKAGES_DIR SCREEN_PROBE WORK_DIR
set -eu
packages=$1 probe=$2 work=$3
[ "$(id -u)" -eq 0 ] || { echo "SKIP: installing packages into the machine needs root"; exit 77; }
names="vistrel vistrel-demo chime-test"
for name in $names; do
  if dpkg-query -W -f '${Status}' "$name" 2> /dev/null | grep -q 'ok installed'; then
    echo "SKIP: $name is installed already, and this test would remove it"
    exit 77
  fi
done
debs="$(ls "$packages"/vistrel_*.deb) $packages/demo.deb $(ls "$packages"/chime-test_*.deb)"

rm -rf "$work"
# The user's home, where an ordinary user may write and the machine's
# programs may not.
home=$(mktemp -d /tmp/vistrel-deb-home.XXXXXX)
mkdir -p "$work"
chmod 755 "$home"
cp "$XAUTHORITY" "$home/.Xauthority"
chown -R nobody "$home"

apt() { DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300 "$@" > "$work/apt.log" 2>&1; }
demo_pid= chime_pid=
clean_up() {
  for p in $demo_pid $chime_pid; do kill "$p" 2> /dev/null || true; done
  installed=
  for name in $names; do
    dpkg-query -W -f '${Status}' "$name" 2> /dev/null | grep -q 'ok \(installed\|config-files\)' &&
      installed="$installed $name"
  done
  # Purged: the runtime's package, which has maintainer scripts, stays
  # known to dpkg after a removal until then.
  [ -z "$installed" ] || apt purge $installed || cat "$work/apt.log"
  rm -rf "$home"
}
trap clean_up EXIT
fail() {
  echo "FAIL: $*"
  for log in "$work"/*.log; do sed "s|^|  $(basename "$log"): |" "$log"; done
  exit 1
}
failures=0
check() {  # check MESSAGE COMMAND...: counts a failure when the command fails
  message=$1
  shift
  "$@" || { echo "FAIL: $message"; failures=$((failures + 1)); }
}

# shellcheck disable=SC2086 # one path each
apt install $debs || fail "apt-get install"
for name in $names; do dpkg -L "$name" > "$work/$name.files"; done
check "the installed files are not those the packages list: $(dpkg --verify $names 2>&1)" \
  test -z "$(dpkg --verify $names 2>&1)"

# run PROGRAM: as user nobody, from its home, found on PATH.
run() {
  (cd "$home" && setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env -i PATH=/usr/bin:/bin HOME="$home" DISPLAY="$DISPLAY" XAUTHORITY="$home/.Xauthority" \
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$home/$1.raw" "$1") > "$work/$1.log" 2>&1 &
}
check "the demo is not /usr/bin/vistrel-demo" test "$(command -v vistrel-demo)" = /usr/bin/vistrel-demo
run vistrel-demo
demo_pid=$!
run chime-test
chime_pid=$!

# window CLASS: the id of the window of that class (instance and class).
window() { xwininfo -root -tree | sed -n "s/^ *\(0x[0-9a-f]*\) .*(\"$1\" \"$1\").*/\1/p" | head -n 1; }
# icon ID: the window's first (largest) icon, "WIDTH HEIGHT" and, as ARGB,
# its pixel at x 4, y 64 (a 128-pixel icon's values start at index 2).
icon() { xprop -id "$1" -notype -f _NET_WM_ICON 32c ' = $0, $1, $8198' _NET_WM_ICON | sed 's/.* = //; s/,//g'; }
await() {  # await WHAT COMMAND...: retries for 60 s
  what=$1 tries=0
  shift
  until "$@"; do
    tries=$((tries + 1))
    [ "$tries" -lt 120 ] || fail "no $what; windows: $(xwininfo -root -tree | grep '("' | tr '\n' ';')"
    sleep 0.5
  done
}
has_window() { [ -n "$(window "$1")" ]; }
await "window of class org.vistrel.demo" has_window org.vistrel.demo
await "window of class org.example.chime" has_window org.example.chime
demo_icon=$(icon "$(window org.vistrel.demo)")
chime_icon=$(icon "$(window org.example.chime)")
# The chime's icon is one colour, #d02030; the demo's left edge is its orange, #e07a2e.
check "the chime's window icon: $chime_icon" test "$chime_icon" = "128 128 $((0xffd02030))"
check "the demo's window icon: $demo_icon" test "$demo_icon" = "128 128 $((0xffe07a2e))"
heard() { [ -s "$home/chime-test.raw" ] && od -An -tx1 "$home/chime-test.raw" | grep -q '[1-9a-f]'; }
await "sound from the chime" heard

for class in org.vistrel.demo org.example.chime; do
  title=$(xwininfo -id "$(window "$class")" | sed -n 's/^xwininfo: Window id: [^ ]* "\(.*\)"$/\1/p')
  "$probe" close "$title" > /dev/null || check "could not close the window of $class, $title" false
done
for p in $demo_pid $chime_pid; do
  tries=0
  while kill -0 "$p" 2> /dev/null && [ "$tries" -lt 60 ]; do tries=$((tries + 1)); sleep 0.5; done
done
demo_pid= chime_pid=

# shellcheck disable=SC2086
apt remove $names || fail "apt-get remove"
for name in $names; do
  while read -r path; do
    [ -d "$path" ] || [ ! -e "$path" ] || check "$path of $name stays after apt-get remove" false
  done < "$work/$name.files"
  check "$name is still installed" sh -c "! dpkg-query -W -f '\${Status}' $name 2> /dev/null | grep -q 'ok installed'"
done
check "the demo's notebook went with the package" test -f "$home/vistrel-demo-notes.mk"
check "the chime's website data went with the package" test -d "$home/.local/share/vistrel/org.example.chime"

[ "$failures" -eq 0 ] || fail "$failures checks"
echo "deb install: ok"
