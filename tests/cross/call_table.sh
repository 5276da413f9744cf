#!/bin/sh
# The call table (calls.txt) through the Linux and the Windows vistrel-tool:
# every session must give the same answers, messages and exit status, and
# leave the same files, byte for byte.
# Arguments: the Linux tool, the Windows tool command, the table, the
# datafile fixtures. Skipped (77) without a Linux tool.
set -u
linux=$1 windows=$2 table=$3 fixtures=$4
if [ ! -x "$linux" ]; then
  echo "skipped: no Linux vistrel-tool to compare with (configure with -DVISTREL_LINUX_TOOL=.../build/bin/vistrel-tool)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One folder per session: its options, and its input.
awk -v out="$work/table" '
  /^#/ { next }
  /^call( |$)/ { n++; system("mkdir -p " out "/" n); sub(/^call ?/, ""); print > (out "/" n "/options");
                 printf "" > (out "/" n "/input"); inside = 1; next }
  /^$/ { inside = 0; next }
  inside { print >> (out "/" n "/input") }
' "$table"

# Runs session $1 with tool $3 in $work/$2/$1.
run() {
  dir=$work/$2/$1
  mkdir -p "$dir/files"
  cp "$fixtures"/*.mk "$fixtures"/*.bin "$dir/files/"
  # The options are words without blanks.
  (cd "$dir/files" && $3 call $(cat "$work/table/$1/options") <"$work/table/$1/input" >"$dir/out" 2>"$dir/err"
   echo $? >"$dir/status")
}

failed=0
sessions=0
for session in $(ls "$work/table" | sort -n); do
  run "$session" linux "$linux"
  run "$session" windows "$windows"
  sessions=$((sessions + 1))
  options=$(cat "$work/table/$session/options")
  for part in out err status; do
    if ! cmp -s "$work/linux/$session/$part" "$work/windows/$session/$part"; then
      echo "FAILED: call $options: the $part differs (Linux, then Windows):"
      diff -u "$work/linux/$session/$part" "$work/windows/$session/$part" | head -40
      failed=1
    fi
  done
  if ! diff -r "$work/linux/$session/files" "$work/windows/$session/files" >"$work/files.diff"; then
    echo "FAILED: call $options: the files left differ:"
    head -20 "$work/files.diff"
    failed=1
  fi
done
[ $failed -eq 0 ] && echo "$sessions sessions of the call table answered alike"
exit $failed
