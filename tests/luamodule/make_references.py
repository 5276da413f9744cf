#!/usr/bin/env python3
"""Writes the reference data the git.core tests compare against.

Everything here comes from tools independent of the module: digests from
sha1sum, zlib streams from Python's zlib, gzip files from gzip.
Usage: make_references.py OUTPUT_DIR
"""
import os
import random
import subprocess
import sys
import zlib

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


def sha1sum(data):
    run = subprocess.run(["sha1sum"], input=data, stdout=subprocess.PIPE, check=True)
    return run.stdout.split()[0].decode()


def mixed_text(rng, size):
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(1, 9)))
             for _ in range(400)]
    lines, length = [], 0
    while length < size:
        line = b" ".join(rng.choice(words) for _ in range(rng.randint(3, 15)))
        line += b" %d\n" % rng.randint(0, 10**6)
        lines.append(line)
        length += len(line)
    return b"".join(lines)[:size]


rng = random.Random(20240613)
text = mixed_text(rng, 1 << 20)
small = text[:20000]
noise = rng.randbytes(5 << 20)
write("text.bin", text)
write("small.bin", small)
write("noise.bin", noise)

for level in (1, 6, 9):
    write("text.level%d.z" % level, zlib.compress(text, level))
    write("small.level%d.z" % level, zlib.compress(small, level))
write("noise.z", zlib.compress(noise, 6))
write("hello.z", zlib.compress(b"hello"))
write("empty.z", zlib.compress(b""))

sync = zlib.compressobj()
write("abc.sync.z", sync.compress(b"abc") + sync.flush(zlib.Z_SYNC_FLUSH))
raw = zlib.compressobj(wbits=-15)
write("text.raw", raw.compress(small) + raw.flush())
with_dictionary = zlib.compressobj(zdict=b"hello hello hello")
write("dictionary.z", with_dictionary.compress(b"hello") + with_dictionary.flush())
gzip = subprocess.run(["gzip", "-c", "-n", "-9"], input=text, stdout=subprocess.PIPE, check=True)
write("text.gz", gzip.stdout)

# Every length across the one-block and two-block padding boundaries.
pattern = bytes(range(256))
prefix_digests = ["%d %s" % (n, sha1sum(pattern[:n])) for n in range(0, 201)]
with open(os.path.join(out, "refs.lua"), "w") as f:
    f.write("return {\n")
    f.write("  zlib_version = %r,\n" % zlib.ZLIB_RUNTIME_VERSION)
    f.write("  text_sha1 = %r,\n" % sha1sum(text))
    f.write("  noise_sha1 = %r,\n" % sha1sum(noise))
    f.write("  million_a_sha1 = %r,\n" % sha1sum(b"a" * 1000000))
    f.write("  prefix_sha1 = {\n")
    for line in prefix_digests:
        n, digest = line.split()
        f.write("    [%s] = %r,\n" % (n, digest))
    f.write("  },\n}\n")
