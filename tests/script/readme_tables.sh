#!/bin/sh
# Runs the README's "Tables a page makes" example as written (with this
# build's vistrel-tool) and checks it answers what the README shows.
# usage: readme_tables.sh README VISTREL_TOOL
set -eu
readme=$1 tool=$2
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
echo "the README's example answers as shown"
