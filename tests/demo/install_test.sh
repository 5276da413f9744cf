#!/bin/sh
# `cmake --install` into an empty prefix: the programs, the demo, the icon,
# the desktop entry of windows of class vistrel, vistrel.js for authors, the
# list of packages `vistrel-tool deb` depends on, and the Lua module where
# lua5.1 loads it.
# usage: install_test.sh BUILD_DIR VISTREL_TOOL WORK_DIR
set -eu
build=$1 tool=$2 prefix=$3/prefix
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" > "$3.log" 2>&1 || { cat "$3.log"; echo "FAIL: cmake --install"; exit 1; }

failures=0
check() {  # check MESSAGE COMMAND...: counts a failure when the command fails
  message=$1
  shift
  "$@" || { echo "FAIL: $message"; failures=$((failures + 1)); }
}
entry="$prefix/share/applications/vistrel.desktop"
value() { sed -n "s/^$1=//p" "$entry"; }

for program in vistrel vistrel-tool vistrel-demo; do
  check "bin/$program is not an installed program" test -x "$prefix/bin/$program"
done
check "the installed demo carries no application" sh -c "'$tool' dump --text '$prefix/bin/vistrel-demo' | grep -q 'homeurl=.*index.html'"
check "share/vistrel/vistrel.js is not the demo's" cmp -s "$prefix/share/vistrel/vistrel.js" "$(dirname "$0")/../../demo/vistrel.js"
check "no desktop entry" test -f "$entry"
check "the entry starts $(value Exec), which is not installed" test -x "$prefix/bin/$(value Exec)"
check "the entry's icon $(value Icon) is not installed" test -f "$prefix/share/icons/hicolor/scalable/apps/$(value Icon).svg"
check "the entry is not matched to the windows of class vistrel" test "$(value StartupWMClass)" = vistrel
if command -v dpkg-shlibdeps > /dev/null; then
  check "lib/vistrel/depends does not list GTK: $(cat "$prefix/lib/vistrel/depends")" \
    grep -q 'libgtk-3-0' "$prefix/lib/vistrel/depends"
fi
if command -v desktop-file-validate > /dev/null; then
  check "desktop-file-validate: $(desktop-file-validate "$entry" 2>&1)" desktop-file-validate "$entry"
fi
check "lua5.1 cannot load the installed git.core" \
  env LUA_CPATH="$prefix/lib/lua/5.1/?.so" lua5.1 -e 'assert(require("git.core").bxor(5, 3) == 6)'

[ "$failures" -eq 0 ] || exit 1
echo "install: ok"
