#!/bin/sh
# What the ffmpeg command decodes each sound fixture to, as 16-bit samples in
# the file's own channels: the reference the Windows reader is compared with.
# Usage: make_references.sh OUT_DIR FIXTURE...
set -eu
out=$1
shift
mkdir -p "$out"
for fixture in "$@"; do
  ffmpeg -v error -nostdin -y -i "$fixture" -f s16le "$out/$(basename "$fixture").s16"
done
