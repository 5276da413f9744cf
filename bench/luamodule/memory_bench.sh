#!/bin/sh
# Memory of git.core's zlib filters against the bounds they are held to, each
# case in a fresh lua5.1 process (memory_cases.lua), and Python's zlib
# inflating the same stream in one call beside ours. Exits 1 when a bound is
# exceeded.
#   dropped: peak RSS of 12,000 dropped unfinished deflate filters beside
#            100 MB of live Lua data, under 200 MB;
#   ended:   Lua memory still held by eight filters that ended early in 16 MB
#            inputs, under 1 MB;
#   inflate: what a one-call inflate adds to the process's RSS at its peak
#            (the compressed input already read), under 2.5 times its output.
# usage: memory_bench.sh MODULE_DIR WORK_DIR [INFLATE_MB]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
module_dir=$1 work=$2 mb=${3:-256}
export LUA_CPATH="$module_dir/?.so"
mkdir -p "$work"
size=$((mb * 1024 * 1024))
stream="$work/inflate-$mb.z"
failed=0

# Text of a few thousand words (about 3:1 under deflate), 1 MB repeated: the
# repeats lie beyond deflate's window, so the stream is as long as new text's.
python3 - "$stream" "$size" <<'EOF'
import random, sys, zlib
path, size = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 10))) for _ in range(3000)]
chunk = bytearray()
while len(chunk) < 1 << 20:
    chunk += (" ".join(rng.choice(words) for _ in range(12)) + ".\n").encode()
chunk = bytes(chunk[: 1 << 20])
compressor = zlib.compressobj(6)
with open(path, "wb") as out:
    for at in range(0, size, len(chunk)):
        out.write(compressor.compress(chunk[: size - at]))
    out.write(compressor.flush())
EOF

value() { echo "$1" | awk -v key="$2" '$1 == key { print $2 }'; }

# check LABEL VALUE BOUND UNIT: prints the figure and notes a failure.
check() {
  verdict=ok
  if [ "$(awk -v v="$2" -v b="$3" 'BEGIN { print (v < b) }')" != 1 ]; then verdict=EXCEEDED failed=1; fi
  printf '%-44s %10s %s  (bound %s)  %s\n' "$1" "$2" "$4" "$3" "$verdict"
}

dropped=$(lua5.1 "$here/memory_cases.lua" dropped)
check "dropped deflate filters: peak RSS" $(($(value "$dropped" peak_kib) / 1024)) 200 MB
echo "  (live Lua data $(($(value "$dropped" live_kib) / 1024)) MB; RSS before the filters $(($(value "$dropped" rss_before_filters_kib) / 1024)) MB)"

ended=$(lua5.1 "$here/memory_cases.lua" ended)
check "ended filters: Lua memory still held" "$(value "$ended" held_kib)" 1024 KiB

ours=$(lua5.1 "$here/memory_cases.lua" inflate "$stream" "$size")
python=$(python3 - "$stream" "$size" <<'EOF'
import sys, zlib
data = open(sys.argv[1], "rb").read()
def status_kib(field):
    for line in open("/proc/self/status"):
        if line.startswith(field + ":"):
            return int(line.split()[1])
before = status_kib("VmRSS")
assert len(zlib.decompress(data)) == int(sys.argv[2])
print("rss_before_call_kib", before)
print("peak_kib", status_kib("VmHWM"))
EOF
)
# ratio CASE_OUTPUT: the peak's rise over the RSS before the call, per output byte.
ratio() {
  awk -v p="$(value "$1" peak_kib)" -v b="$(value "$1" rss_before_call_kib)" -v s="$size" \
    'BEGIN { printf "%.2f", (p - b) * 1024 / s }'
}
echo "one-call inflate of $mb MB from $(($(value "$ours" input_kib) / 1024)) MB of stream:"
check "  git.core: peak RSS rise / output" "$(ratio "$ours")" 2.5 x
printf '%-44s %10s x\n' "  Python's zlib.decompress: peak RSS rise / output" "$(ratio "$python")"
rm -f "$stream"
exit $failed
