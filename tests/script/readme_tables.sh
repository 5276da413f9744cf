#!/bin/sh
# Runs the README's "Tables a page makes" example as written (with this
# build's vistrel-tool) and checks it answers what the README shows; checks
# that its vistrel.js example is, line for line, in the demo's self-test,
# which runs it in the real program (demo_end_to_end).
# usage: readme_tables.sh README VISTREL_TOOL SELFTEST_JS
set -eu
readme=$1 tool=$2 selftest=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The two indented blocks after the marker: the command, then its answers.
awk -v out="$work/block" '
  /<!-- run by tests\/script\/readme_tables.sh -->/ { found = 1; next }
  found && /^    / { print substr($0, 5) > (out n); inside = 1; next }
  found && inside && /^$/ { inside = 0; n++; if (n == 2) exit; next }
  found && inside { exit }
' "$readme"
[ -s "$work/block" ] && [ -s "$work/block1" ] || { echo "FAIL: no example after the marker in $readme"; exit 1; }

sed "s#build/bin/vistrel-tool#\"$tool\"#" "$work/block" > "$work/example.sh"
(cd "$work" && sh ./example.sh) > "$work/answers" 2> "$work/errors" || { echo "FAIL: exit $?"; cat "$work/errors"; exit 1; }
diff -u "$work/block1" "$work/answers" || { echo "FAIL: the answers differ from the README's"; exit 1; }
"$tool" dump --text "$work/mine.mk" | grep -q 'stars' || { echo "FAIL: the saved datafile lacks the new column"; exit 1; }

awk '/<!-- run by tests\/demo\/selftest.js -->/ { found = 1; next }
  found && /^    / { print substr($0, 5); inside = 1; next }
  found && inside { exit }' "$readme" > "$work/js"
[ -s "$work/js" ] || { echo "FAIL: no vistrel.js example after its marker in $readme"; exit 1; }
while IFS= read -r line; do
  grep -qxF "    $line" "$selftest" || { echo "FAIL: the self-test does not run the README line: $line"; exit 1; }
done < "$work/js"
echo "the README's examples answer as shown and are run"
