#!/usr/bin/env bash
# Installs what is needed, builds, and runs the demo application: a small
# notes page packed into a datafile and appended to the desktop program, so
# that one file is the whole application. Without a display it runs under
# Xvfb for a while and prints what it served.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
mkdir -p build/demo
build/bin/vistrel-tool pack --json demo/hello.json build/demo/hello.mk
cat build/bin/vistrel build/demo/hello.mk > build/demo/hello
chmod +x build/demo/hello
build/bin/vistrel-tool dump --text build/demo/hello
if [ -n "${DISPLAY:-}" ]; then
  exec build/demo/hello
fi
echo "No display: running the demo under Xvfb for 20 seconds."
xvfb-run -a timeout 20 build/demo/hello || [ $? -eq 124 ]
