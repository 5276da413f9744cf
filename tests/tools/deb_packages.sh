#!/bin/sh
# The runtime's Debian package (cpack) and two applications' packages made
# with the packaged vistrel-tool from the packaged runtime, as an author who
# installed the runtime makes them: the demo (an SVG icon) and chime/ (a PNG
# icon). Checks what lintian and desktop-file-validate say, the contents,
# Depends and control fields, and that packing again gives the same bytes.
# The packages stay in WORK_DIR for deb_install.sh.
# It follows the README's steps, from the runtime's package to hello's.
# usage: deb_packages.sh BUILD_DIR DEMO_DATAFILE SOURCE_DIR WORK_DIR
set -eu
build=$1 demo=$2 src=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
fail() {
  echo "FAIL: $*"
  exit 1
}
not() { ! "$@"; }
not_same() { ! cmp -s "$1" "$2"; }
failures=0
check() {  # check MESSAGE COMMAND...: counts a failure when the command fails
  message=$1
  shift
  "$@" || { echo "FAIL: $message"; failures=$((failures + 1)); }
}

# The README's steps, with the runtime's package unpacked where the README
# installs it: three indented blocks after the marker.
awk '/<!-- run by tests\/tools\/deb_packages.sh -->/ { found = 1; next }
  found && /^    / { print (blocks + 0) "|" substr($0, 5); inside = 1; next }
  found && inside && /^$/ { inside = 0; if (++blocks == 3) exit; next }' "$src/README.md" > "$work/steps.txt"
[ "$(wc -l < "$work/steps.txt")" -eq 11 ] || fail "not the README's steps after the marker: $(cat "$work/steps.txt")"
step() { sed -n "s/^$1|//p" "$work/steps.txt"; }
apt_file() { step "$1" | sed -n 's#^sudo apt-get install \./##p'; }

(cd "$build/.." && sh -c "$(step 0 | head -n 1)") > "$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
runtime_deb=$build/../$(apt_file 0)
[ -f "$runtime_deb" ] || fail "cpack made no $(apt_file 0): $(ls "$build"/*.deb)"
cp "$runtime_deb" "$work/"
runtime_deb=$work/$(basename "$runtime_deb")
dpkg-deb -x "$runtime_deb" "$work/runtime"
tool=$work/runtime/usr/bin/vistrel-tool

(cd "$work" && "$tool" new hello > /dev/null && cp "$src/demo/icon.svg" hello/icon.svg)
step 1 > "$work/identity.txt"
sed -i "1r $work/identity.txt" "$work/hello/vistrel.json"
(cd "$work" && step 2 | sed '/apt-get install/d' | sed "s# /usr/bin/vistrel # $work/runtime/usr/bin/vistrel #; s#^vistrel-tool#'$tool'#" |
  sh -e) > "$work/hello.log" 2>&1 || { cat "$work/hello.log"; fail "the README's hello"; }
hello_deb=$work/$(apt_file 2)
[ -f "$hello_deb" ] || fail "no $(apt_file 2): $(cat "$work/hello.log")"
# Without SOURCE_DATE_EPOCH the package's times are those of its inputs.
"$tool" deb --runtime "$work/runtime/usr/bin/vistrel" --out "$work/hello-again.deb" "$work/hello.mk" > /dev/null
check "packing hello again gave other bytes" cmp -s "$hello_deb" "$work/hello-again.deb"

# The chime: its pages, a stored sound and vistrel.js.
mkdir "$work/chime"
cp "$src/tests/tools/deb/chime/"* "$src/tests/fixtures/audio/chirp.mp3" "$src/demo/vistrel.js" "$work/chime/"
"$tool" pack "$work/chime" "$work/chime.mk" > /dev/null

export SOURCE_DATE_EPOCH=1765700000
"$tool" deb --runtime "$work/runtime/usr/bin/vistrel" --out "$work/demo.deb" "$demo" > /dev/null ||
  fail "no package of the demo"
(cd "$work" && "$tool" deb --runtime "$work/runtime/usr/bin/vistrel" chime.mk) > "$work/chime.out" ||
  fail "no package of the chime"
grep -qx "wrote chime-test_1.2~rc1_amd64.deb" "$work/chime.out" || fail "wrote $(cat "$work/chime.out")"
chime_deb=$work/chime-test_1.2~rc1_amd64.deb

# Packing again, later, gives the same bytes.
sleep 1
touch "$demo"
"$tool" deb --runtime "$work/runtime/usr/bin/vistrel" --out "$work/demo-again.deb" "$demo" > /dev/null
check "packing the demo again gave other bytes" cmp -s "$work/demo.deb" "$work/demo-again.deb"
SOURCE_DATE_EPOCH=1765800000 "$tool" deb --runtime "$work/runtime/usr/bin/vistrel" --out "$work/demo-later.deb" "$demo" > /dev/null
check "SOURCE_DATE_EPOCH does not date the package" not_same "$work/demo.deb" "$work/demo-later.deb"

for deb in "$runtime_deb" "$work/demo.deb" "$chime_deb" "$hello_deb"; do
  lintian --fail-on error --display-info "$deb" > "$work/lintian.txt" 2>&1 ||
    { sed 's/^/  /' "$work/lintian.txt"; check "lintian reports errors in $(basename "$deb")" false; }
  [ ! -s "$work/lintian.txt" ] || { echo "lintian, $(basename "$deb"):"; sed 's/^/  /' "$work/lintian.txt"; }
done

# contents DEB EXPECTED: the files (not folders) of the package, as listed.
contents() {
  dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $1, $2, $6 }' > "$work/contents.txt"
  printf '%s\n' "$2" > "$work/expected.txt"
  check "$(basename "$1") holds: $(cat "$work/contents.txt")" cmp -s "$work/contents.txt" "$work/expected.txt"
}
contents "$work/demo.deb" "-rwxr-xr-x root/root ./usr/bin/vistrel-demo
-rw-r--r-- root/root ./usr/lib/vistrel-demo/libvistrel_audio_devices_module.so
-rw-r--r-- root/root ./usr/share/applications/org.vistrel.demo.desktop
-rw-r--r-- root/root ./usr/share/doc/vistrel-demo/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/vistrel-demo/copyright
-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/org.vistrel.demo.svg
-rw-r--r-- root/root ./usr/share/man/man1/vistrel-demo.1.gz"
contents "$chime_deb" "-rwxr-xr-x root/root ./usr/bin/chime-test
-rw-r--r-- root/root ./usr/lib/chime-test/libvistrel_audio_devices_module.so
-rw-r--r-- root/root ./usr/share/applications/org.example.chime.desktop
-rw-r--r-- root/root ./usr/share/doc/chime-test/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/chime-test/copyright
-rw-r--r-- root/root ./usr/share/icons/hicolor/48x48/apps/org.example.chime.png
-rw-r--r-- root/root ./usr/share/man/man1/chime-test.1.gz"
dpkg-deb -c "$runtime_deb" | awk '{ print $6 }' > "$work/runtime.txt"
for file in bin/vistrel bin/vistrel-tool lib/vistrel/libvistrel_audio_devices_module.so lib/vistrel/depends \
  lib/lua/5.1/git/core.so share/vistrel/vistrel.js share/icons/hicolor/scalable/apps/vistrel.svg \
  share/applications/vistrel.desktop share/doc/vistrel/copyright share/doc/vistrel/changelog.gz; do
  check "the runtime's package has no /usr/$file" grep -qx "./usr/$file" "$work/runtime.txt"
done
check "the runtime's package holds the demo" not grep -q vistrel-demo "$work/runtime.txt"

# The fields the manifest gives, and Depends: the libraries the programs link.
field() { dpkg-deb -f "$1" "$2"; }
while IFS='|' read -r deb name value; do
  got=$(field "$work/$deb" "$name" | head -n 1)
  check "$deb $name: expected \"$value\", got \"$got\"" test "$got" = "$value"
done << FIELDS
demo.deb|Package|vistrel-demo
demo.deb|Version|0.8
demo.deb|Maintainer|Vistrel developers <dev@vistrel.org>
demo.deb|Description|Notes, a playlist and datafiles in an HTML and JavaScript application
$(basename "$chime_deb")|Package|chime-test
$(basename "$chime_deb")|Version|1.2~rc1
$(basename "$chime_deb")|Maintainer|Jane Doe <jane@example.org>
$(basename "$chime_deb")|Description|Chime that sounds when the window opens
$(basename "$chime_deb")|Architecture|$(dpkg --print-architecture)
FIELDS
for deb in "$runtime_deb" "$work/demo.deb" "$chime_deb"; do
  depends=$(field "$deb" Depends)
  for library in libc6 libgtk-3-0 libwebkit2gtk-4.1-0 libsoup-3.0-0 libjsoncpp25 libsdl2-2.0-0 libavcodec59; do
    case ", $depends" in
      *", $library "* | *", $library,"* | *", $library") ;;
      *) check "$(basename "$deb") does not depend on $library: $depends" false ;;
    esac
  done
done
check "the demo's SVG icon needs no SVG loader: $(field "$work/demo.deb" Depends)" \
  sh -c "dpkg-deb -f '$work/demo.deb' Depends | grep -q librsvg2-common"

# The menu entries and what they name.
dpkg-deb -x "$work/demo.deb" "$work/demo-root"
dpkg-deb -x "$chime_deb" "$work/chime-root"
for entry in "$work"/demo-root/usr/share/applications/*.desktop "$work"/chime-root/usr/share/applications/*.desktop \
  "$work"/runtime/usr/share/applications/*.desktop; do
  check "desktop-file-validate $(basename "$entry"): $(desktop-file-validate "$entry" 2>&1)" desktop-file-validate "$entry"
done
value() { sed -n "s/^$2=//p" "$1"; }
entry=$work/chime-root/usr/share/applications/org.example.chime.desktop
for pair in Name='Chime Test' Exec=chime-test Icon=org.example.chime StartupWMClass=org.example.chime \
  Comment='Chime that sounds when the window opens'; do
  check "the chime's entry has $(grep "^${pair%%=*}=" "$entry"), not $pair" grep -qxF "$pair" "$entry"
done
check "the chime's icon is not the one it stores" \
  cmp -s "$src/tests/tools/deb/chime/icon.png" "$work/chime-root/usr/share/icons/hicolor/48x48/apps/org.example.chime.png"

[ "$failures" -eq 0 ] || exit 1
echo "deb packages: ok"
