#!/bin/sh
# The demo driven from outside through WebKitWebDriver and Python's selenium,
# on the X display this script is given (xvfb-run): the README's "Testing an
# application" example as written, then webdriver_test.py. Each runs its own
# copy of the program, so each starts with a fresh notebook beside it.
# Skipped (status 77) only when WebKitWebDriver or selenium is missing.
# usage: webdriver_test.sh PROGRAM VISTREL_TOOL README SOURCE_DIR WORK_DIR
set -eu
program=$1 tool=$2 readme=$3 src=$4 work=$5
fail() { echo "FAIL: $*"; exit 1; }

command -v WebKitWebDriver > /dev/null ||
  { echo "SKIP: no WebKitWebDriver (Debian package webkit2gtk-driver; scripts/install-deps.sh installs it)"; exit 77; }
python=
for candidate in /usr/bin/python3 python3; do
  if "$candidate" -c 'import selenium' 2> /dev/null; then python=$candidate && break; fi
done
[ -n "$python" ] ||
  { echo "SKIP: no Python selenium (Debian package python3-selenium; scripts/install-deps.sh installs it)"; exit 77; }

rm -rf "$work"
mkdir -p "$work/readme/build/bin" "$work/test" "$work/data" "$work/cache"
export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw"

# The README's example: the indented block after its marker, run from a
# folder where its build/bin/vistrel-demo is this build's demo.
awk '/<!-- run by tests\/demo\/webdriver_test.sh -->/ { found = 1; next }
  found && /^    / { print substr($0, 5); inside = 1; next }
  found && inside && /^$/ { print; next }
  found && inside { exit }' "$readme" > "$work/readme/example.py"
grep -q 'webdriver.WebKitGTK' "$work/readme/example.py" || fail "no WebDriver example after its marker in $readme"
cp "$program" "$work/readme/build/bin/vistrel-demo"
(cd "$work/readme" && "$python" example.py) || fail "the README's example failed (exit $?)"

cp "$program" "$work/test/vistrel-demo"
"$python" "$src/webdriver_test.py" "$work/test/vistrel-demo" "$tool"
