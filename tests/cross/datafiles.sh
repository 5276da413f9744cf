#!/bin/sh
# Datafiles between the Linux and the Windows vistrel-tool: each writes the
# same bytes as the other (pack of the demo folder, pack --json, build, and a
# sequence of commits through call), and each reads what the other wrote.
# Arguments: the Linux tool, the Windows tool command, the demo folder, the
# datafile fixtures. Skipped (77) without a Linux tool.
set -u
linux=$1 windows=$2 demo=$3 fixtures=$4
if [ ! -x "$linux" ]; then
  echo "skipped: no Linux vistrel-tool to compare with (configure with -DVISTREL_LINUX_TOOL=.../build/bin/vistrel-tool)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/linux" "$work/windows"
failed=0
fail() { echo "FAILED: $*"; failed=1; }
# Whether the two files hold the same bytes; shows the first difference.
same() { cmp "$1" "$2" >"$work/cmp" 2>&1 || { fail "$3: $(cat "$work/cmp")"; return 1; }; }

# Each tool, from its own folder: the files it writes stay apart.
as() {
  side=$1 && shift
  if [ "$side" = linux ]; then tool=$linux; else tool=$windows; fi
  (cd "$work/$side" && $tool "$@")
}

# The demo folder packed.
for side in linux windows; do
  as $side pack "$demo" demo.mk 2>"$work/$side/err" || fail "$side pack of $demo: $(cat "$work/$side/err")"
done
same "$work/linux/demo.mk" "$work/windows/demo.mk" "pack of the demo folder"

# A sequence of commits: a new datafile, rows of every type, files stored
# from disk, rows changed and removed, each step saved, and the last change
# committed at the end of the run.
cat >"$work/changes" <<JSON
{"function":"data_loaddb","dbNameSpace":"book","filename":"book.mk"}
{"function":"sql_create","from":"book.notes","description":"id:I,stars:L,weight:D,title:S,body:B"}
{"function":"sql_insert","from":"book.notes","pos":"end","id":1,"stars":5000000000,"weight":0.5,"title":"你好","body":"中文笔记"}
{"function":"sql_insert","from":"book.notes","pos":"top","id":2,"title":"Hello","body":"line one\nline two"}
{"function":"data_saveDB","dbnamespace":"book"}
{"function":"data_addfile","dbnamespace":"book","filename":"$demo/index.html"}
{"function":"data_addfile","dbnamespace":"book","filename":"$demo/sounds/warm-chord.mp3"}
{"function":"data_saveDB","dbnamespace":"book"}
{"function":"sql_update","from":"book.notes","where":"id=2","title":"Hello again","weight":-1e-300}
{"function":"sql_delete","from":"book.notes","where":"id=1"}
{"function":"data_saveDB","dbnamespace":"book"}
{"function":"sql_insert","from":"book.notes","pos":"end","id":3,"title":"at the end"}
JSON
for side in linux windows; do
  as $side call --open-ro demo=demo.mk <"$work/changes" >"$work/$side/answers" 2>"$work/$side/err" ||
    fail "$side call of the changes exited $?: $(cat "$work/$side/err")"
done
same "$work/linux/answers" "$work/windows/answers" "answers to the changes"
same "$work/linux/book.mk" "$work/windows/book.mk" "the datafile the changes were committed to"

# pack --json of the dump, and a program built from both datafiles.
"$linux" dump "$work/linux/demo.mk" >"$work/demo.json"
for side in linux windows; do
  as $side pack --json "$work/demo.json" again.mk || fail "$side pack --json"
  as $side build --runtime "$fixtures/appended_two.bin" --out app.exe demo.mk book.mk || fail "$side build"
done
same "$work/linux/again.mk" "$work/windows/again.mk" "pack --json"
same "$work/linux/app.exe" "$work/windows/app.exe" "build"

# Each reads what the other wrote as it reads its own.
cat >"$work/reads" <<'JSON'
GET mem://vistrel/demo/sounds/evening-bell.mp3
GET mem://vistrel/book/index.html
{"function":"sql_query","querystr":"select * from demo.notes where id=2"}
{"function":"sql_query","querystr":"select id,title,body from book.notes"}
{"function":"sql_query","querystr":"select id,filename from book.box_files"}
JSON
for file in demo.mk book.mk app.exe again.mk; do
  for reader in linux windows; do
    for writer in linux windows; do
      as $reader dump "$work/$writer/$file" >"$work/dump.$reader.$writer" || fail "$reader dump of $writer's $file"
      as $reader dump --text "$work/$writer/$file" >>"$work/dump.$reader.$writer"
    done
    same "$work/dump.$reader.linux" "$work/dump.$reader.windows" "$reader's dumps of $file as each wrote it"
  done
  same "$work/dump.linux.linux" "$work/dump.windows.windows" "the dumps of $file by the tool that wrote it"
done
for reader in linux windows; do
  for writer in linux windows; do
    as $reader call --open-ro "demo=$work/$writer/demo.mk" --open-ro "book=$work/$writer/book.mk" <"$work/reads" \
      >"$work/read.$reader.$writer" 2>&1 || fail "$reader reading $writer's datafiles exited $?"
  done
  same "$work/read.$reader.linux" "$work/read.$reader.windows" "$reader's answers from each one's datafiles"
done
same "$work/read.linux.linux" "$work/read.windows.windows" "the answers from the datafiles each tool wrote"
grep -q '你好' "$work/read.linux.linux" && fail "the deleted row is still there"
grep -q 'Hello again' "$work/read.linux.linux" || fail "the updated row is missing"

[ $failed -eq 0 ] && echo "the Linux and the Windows tool write the same datafiles and read each other's"
exit $failed
