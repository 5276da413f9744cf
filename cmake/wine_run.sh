#!/bin/sh
# Runs a Windows program of the build under wine: the emulator ctest puts in
# front of every Windows test. The prefix and HOME live in the build folder
# ($VISTREL_WINE_DIR), so nothing outside it is touched; the first call makes
# the prefix. Every run has a time limit ($VISTREL_WINE_TIMEOUT seconds).
set -eu
dir=${VISTREL_WINE_DIR:?set VISTREL_WINE_DIR to the build folder\'s wine folder}
export WINEPREFIX="$dir/prefix" HOME="$dir/home"
export WINEDEBUG=${WINEDEBUG:--all}
# No .NET or HTML engine installers: they are not packaged here and would
# each try to start at the first run.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
unset DISPLAY
mkdir -p "$HOME"
limit=${VISTREL_WINE_TIMEOUT:-600}
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  # Two runs that both find no prefix would both make one: the lock
  # lets one make it and the other wait. The server that made it is
  # waited for, so that a persistent one can take its place.
  mkdir -p "$dir"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      timeout --kill-after=10 120 wineboot -i >/dev/null 2>&1
      timeout --kill-after=10 60 wineserver -w
    fi
  ) 9>"$dir/prefix.lock"
fi
case "${1:-}" in
  # The server, and wine's services that the first program starts, outlive
  # the call that starts them: with ctest's output streams they would keep
  # ctest waiting for the end of that test until its time limit. So both are
  # started here, with no output to hold. Status 2 from the server is one
  # already running for the prefix, which is what was asked.
  --server-start)
    status=0
    timeout --kill-after=10 30 wineserver -p >/dev/null 2>&1 </dev/null || status=$?
    [ "$status" -eq 0 ] || [ "$status" -eq 2 ] || exit "$status"
    exec timeout --kill-after=10 120 wineboot >/dev/null 2>&1 </dev/null
    ;;
  --server-stop) exec timeout --kill-after=10 30 wineserver -k ;;
esac
exec timeout --kill-after=10 "$limit" wine "$@"
