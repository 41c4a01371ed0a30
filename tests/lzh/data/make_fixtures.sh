#!/bin/sh
# Regenerates the committed LZH fixtures of this folder with the independent
# encoder tools/mklzh/mklzh (jLHA; scripts/setup.sh installs what it needs).
# The input files come from a seeded
# generator, so the archives are reproducible.
set -e
here=$(cd "$(dirname "$0")" && pwd)
mklzh=$(cd "$here/../../.." && pwd)/tools/mklzh/mklzh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work" <<'PY'
import random, sys, os
d = sys.argv[1]
rng = random.Random(4036)
words = ("the of and to in is was for on that with as by at from setup disk file "
         "windows program install group directory archive member").split()
def text(n):
    out = bytearray()
    while len(out) < n:
        line = " ".join(rng.choice(words) for _ in range(rng.randint(3, 12))).capitalize() + ".\r\n"
        out += line.encode()
    return bytes(out[:n])
def skewed(n):
    # Bytes from a steep distribution: most are small values, a few are anything.
    return bytes(min(255, int(rng.expovariate(0.08))) if rng.random() < 0.9 else rng.randrange(256)
                 for _ in range(n))
def runs(n):
    out = bytearray()
    while len(out) < n:
        out += bytes([rng.randrange(256)]) * rng.randint(1, 300)
    return bytes(out[:n])
files = {
    "E0.TXT": b"", "T1.TXT": b"A", "T3.TXT": b"abc", "T60.TXT": text(60),
    "T4036.TXT": text(4036), "B4096.BIN": skewed(4096), "T65536.TXT": text(65536),
    "B65536.BIN": skewed(65536), "R65536.BIN": runs(65536),
    "SP200.TXT": b" " * 200, "Z200.BIN": b"\0" * 200,
    "RND1000.BIN": bytes(rng.randrange(256) for _ in range(1000)),
}
for name, data in files.items():
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)
PY
cd "$work"
# Every size and kind, compressed (jLHA stores a member that does not shrink).
"$mklzh" "$here/sizes.lzh" -lh1- E0.TXT T1.TXT T3.TXT T60.TXT T4036.TXT B4096.BIN T65536.TXT \
  B65536.BIN R65536.BIN SP200.TXT Z200.BIN
# Stored members.
"$mklzh" "$here/stored.lzh" -lh0- T60.TXT RND1000.BIN E0.TXT
# Names with directory parts, and a member that stays stored in a -lh1- archive.
"$mklzh" "$here/dirs.lzh" -lh1- 'T4036.TXT=SUB\README.TXT' 'T60.TXT=A\B\C\notes.txt' RND1000.BIN
