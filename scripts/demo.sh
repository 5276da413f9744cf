#!/usr/bin/env bash
# Installs what is needed, builds, and runs the demo application: the pages,
# scripts and sounds of demo/ packed into a datafile and appended to the
# desktop program, so that one file, build/bin/vistrel-demo, is the whole
# application. Without a display it runs under Xvfb for a while and prints
# what the program carries.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
demo=build/bin/vistrel-demo
build/bin/vistrel-tool dump --text "$demo"
if [ -n "${DISPLAY:-}" ]; then
  exec "$demo"
fi
echo "No display: running the demo under Xvfb for 20 seconds."
xvfb-run -a timeout 20 "$demo" || [ $? -eq 124 ]
