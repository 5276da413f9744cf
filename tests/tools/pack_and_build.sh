#!/bin/sh
# vistrel-tool pack and build as authors run them: the exit codes, the
# messages on standard error, and which files are left.
# Arguments: the vistrel-tool command, the notes fixture folder, the datafile
# fixtures, and the system the tool was built for (Linux, the default, or
# Windows, where a program needs no exec bits).
set -u
tool=$1 notes=$2 datafiles=$3 system=${4:-Linux}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

"$tool" pack "$notes" "$work/notes.mk" 2>"$work/err" || fail "pack exited $?: $(cat "$work/err")"
[ ! -s "$work/err" ] || fail "pack wrote to standard error when it is not a terminal: $(cat "$work/err")"
"$tool" dump --text "$work/notes.mk" >"$work/dump" || fail "dump exited $?"
grep -q 'filename="text/中文.txt"' "$work/dump" || fail "the Chinese file is not in the dump"
grep -q 'value=<5 bytes> "notes"' "$work/dump" || fail "the namespace is not in the dump"

"$tool" pack "$work/no-such-folder" "$work/none.mk" 2>"$work/err"
[ $? -eq 1 ] || fail "pack of a missing folder did not exit 1"
grep -q "^vistrel-tool: cannot read folder $work/no-such-folder: No such file or directory\$" "$work/err" ||
  fail "unexpected message: $(cat "$work/err")"

mkdir "$work/bad"
echo '{"homeurl": "index.html", "namespace": "a/b"}' >"$work/bad/vistrel.json"
"$tool" pack "$work/bad" "$work/bad.mk" 2>"$work/err"
[ $? -eq 1 ] || fail "pack with a bad manifest did not exit 1"
grep -qF 'vistrel-tool: manifest: "namespace" must be a non-empty text without "/"' "$work/err" ||
  fail "unexpected message: $(cat "$work/err")"

"$tool" pack "$notes" 2>/dev/null
[ $? -eq 2 ] || fail "pack without an output did not exit 2"

printf 'RUNTIME' >"$work/runtime"
"$tool" build --runtime "$work/runtime" --out "$work/app" "$work/notes.mk" "$datafiles/small.mk" ||
  fail "build exited $?"
[ "$system" = Windows ] || [ -x "$work/app" ] || fail "the built program is not executable"
# dump --tail N skips the last N bytes: here the main datafile, to reach the one before it.
"$tool" dump --tail "$(stat -c %s "$work/notes.mk")" --text "$work/app" >"$work/dump" || fail "dump --tail exited $?"
[ "$(grep -c '^datafile at offset' "$work/dump")" = 1 ] && grep -q 'filename="index.html"' "$work/dump" ||
  fail "dump --tail did not show only the datafile before the last: $(cat "$work/dump")"
# The first listed, the main datafile, ends the program.
cat "$work/runtime" "$datafiles/small.mk" "$work/notes.mk" | cmp -s - "$work/app" || fail "the built program is not runtime + the datafiles last to first"

"$tool" build --runtime "$work/runtime" --out "$work/app2" "$work/notes.mk" "$work/missing.mk" 2>"$work/err"
[ $? -eq 1 ] || fail "build with a missing datafile did not exit 1"
grep -q "^vistrel-tool: cannot read $work/missing.mk: No such file or directory\$" "$work/err" ||
  fail "unexpected message: $(cat "$work/err")"
[ ! -e "$work/app2" ] || fail "a failed build left its output"
[ -z "$(ls -A "$work" | grep '^\.')" ] || fail "a temporary file was left: $(ls -A "$work")"

exit $failed
