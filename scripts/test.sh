#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the normal build, then an
# AddressSanitizer + UndefinedBehaviorSanitizer build of the same suite, then
# the Windows build under wine, checked against the normal build's vistrel-tool.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
(cd build && ctest --output-on-failure -j "$(nproc)")
# The toolkit's own allocations would drown the sanitizers' reports: the
# desktop program's tests run in the normal build only.
scripts/build.sh build-asan -DVISTREL_SANITIZE=ON -DVISTREL_BENCH=OFF -DVISTREL_GUI=OFF
(cd build-asan && ctest --output-on-failure -j "$(nproc)")
scripts/build-windows.sh build-windows -DVISTREL_LINUX_TOOL="$PWD/build/bin/vistrel-tool"
(cd build-windows && ctest --output-on-failure -j "$(nproc)")
