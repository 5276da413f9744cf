#!/bin/sh
# The script bridge in a packed program (bridge/): the application's page
# calls through it, every call of a table answers the same through it as
# posted, and a document's page, a page of another document's host, a data:
# frame, a sandboxed srcdoc frame and the application's own page sandboxed
# try every route to it in the same run; none may run a call. A call that
# raises a box is answered once the box is closed (Return, pressed here
# every second while the program runs). The page
# writes what each saw into results.mk beside the program; calls that ran
# for a frame would leave "intruder" rows there.
# usage: bridge.sh VISTREL VISTREL_TOOL SCREEN_PROBE KEYS VISTREL_JS SOURCE_DIR WORK_DIR
set -eu
vistrel=$1 tool=$2 keys=$4 vistrel_js=$5 src=$6 work=$7
rm -rf "$work"
mkdir -p "$work/data" "$work/cache"
fail() { echo "FAIL: $*"; [ -f "$work/program.log" ] && sed 's/^/  program: /' "$work/program.log"; exit 1; }
pid=
trap '[ -z "$pid" ] || kill "$pid" 2> /dev/null || true' EXIT
. "$(dirname "$0")/../../support/program.sh"

cp -R "$src/bridge/app" "$work/app"
cp "$vistrel_js" "$work/app/vistrel.js"
# Sandboxed, the application's page is served none of the application's
# files: it carries its script.
{
  printf '<!DOCTYPE html>\n<html><head><meta charset="utf-8"><script>\n'
  cat "$src/bridge/app/try.js"
  printf 'tryBridge("sandboxed app page");\n</script></head><body></body></html>\n'
} > "$work/app/sandboxed.html"
for doc in doc other; do
  cp -R "$src/bridge/$doc" "$work/$doc"
  cp "$src/bridge/app/try.js" "$work/$doc/try.js"
  "$tool" pack "$work/$doc" "$work/$doc.mk" > /dev/null
done
"$tool" pack "$work/app" "$work/app.mk" > /dev/null
"$tool" build --runtime "$vistrel" --out "$work/bridged" "$work/app.mk" > /dev/null
"$tool" pack --json "$src/bridge/results.json" "$work/results.mk"

cd "$work"
XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" "$work/bridged" < /dev/null > "$work/program.log" 2>&1 &
pid=$!
(while kill -0 "$pid" 2> /dev/null; do "$keys" Return > /dev/null 2>&1 || true; sleep 1; done) &
await_end 120 || fail "the page did not finish"
[ "$status" -eq 0 ] || fail "exit status $status"

"$tool" dump "$work/results.mk" > "$work/results.txt"
failures=0
failed() { echo "FAIL: $*"; failures=$((failures + 1)); }
while IFS='|' read -r name value; do
  grep -qF "\"name\": \"$name\", \"value\": \"$value\"}" "$work/results.txt" ||
    failed "$name: expected \"$value\", got: $(grep -F "\"name\": \"$name\"" "$work/results.txt" || echo nothing)"
done < "$src/bridge/expected.txt"
for kind in intruder differs error; do
  if grep -F "\"name\": \"$kind\"" "$work/results.txt"; then failed "rows named $kind"; fi
done
[ "$failures" -eq 0 ] || fail "$failures checks failed"
echo "script bridge: all checks passed"
