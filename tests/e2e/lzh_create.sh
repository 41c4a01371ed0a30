#!/usr/bin/env bash
# `infsetup lzh create`: archives of the LZH tests' corpus (the members of
# the committed fixtures), random data, empty, one-byte and incompressible
# files and files of several MB, in directories, compressed and stored,
# are read back byte for byte by `infsetup lzh`, by lhasa and by jLHA (each
# oracle skipped with a note when missing), keep the files' dates and
# read-only bit, and unpack through an install's [dos] unarc. Bad input is
# refused in one line with status 2, leaving no archive and an existing one
# as it was. The demo's archives are rebuilt from examples/demo-sources.
#   bash lzh_create.sh BINARY SOURCE_DIR
set -uo pipefail
bin="$(realpath "$1")"
src="$(realpath "$2")"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/xdg"
mkdir -p "$tmp/home" "$tmp/files/SUB/DEEP"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The corpus: every member of the reader's fixtures, and more.
for fixture in sizes stored dirs; do
  "$bin" lzh extract -q -d "$tmp/files" "$src/tests/lzh/data/$fixture.lzh" || fail "extracting $fixture.lzh"
done
python3 - "$tmp/files" <<'PY'
import os, random, sys
d = sys.argv[1]
rng = random.Random(33)
def put(name, data):
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)
put("RANDOM.BIN", bytes(rng.randrange(256) for _ in range(300000)))
put("ONE.BIN", b"\x00")
put("EMPTY.DAT", b"")
words = "setup disk file windows program install group directory archive member the of and to".split()
text = " ".join(rng.choice(words) for _ in range(900000)).encode()
mixed = bytearray()
while len(mixed) < 3000000:
    mixed += bytes(rng.randrange(256) for _ in range(rng.randint(1, 40))) + text[rng.randrange(len(text) - 500):][:rng.randint(3, 300)]
put("BIG.TXT", text)
put("SUB/DEEP/MIXED.BIN", bytes(mixed))
put("SUB/READONLY.TXT", b"Notes\r\n" * 50)
PY
chmod a-w "$tmp/files/SUB/READONLY.TXT"
touch -d '1994-03-05 06:07:08 UTC' "$tmp/files/BIG.TXT"
(cd "$tmp/files" && find . -type f | sed 's|^\./||' | sort) >"$tmp/names"

# same DIR WHAT: every corpus file is in DIR with the same bytes (names
# compared without regard to case, as lhasa writes them in lower case).
same() {
  local dir="$1" what="$2" name found
  while read -r name; do
    found=$(cd "$dir" && find . -type f -ipath "./$name" | head -1)
    if [ -z "$found" ]; then
      fail "$what: $name missing"
    elif ! cmp -s "$tmp/files/$name" "$dir/$found"; then
      fail "$what: $name differs"
    fi
  done <"$tmp/names"
}

have_lhasa=0 have_jlha=0
command -v lhasa >/dev/null && have_lhasa=1 || echo "skipped: lhasa is not installed"
command -v jlha >/dev/null && have_jlha=1 || echo "skipped: jLHA (jlha) is not installed"
for method in lh1 lh0; do
  archive="$tmp/ALL-$method.LZH"
  "$bin" lzh create -q -m "$method" -C "$tmp/files" "$archive" . >"$tmp/create.out" 2>&1 ||
    fail "$method: create: $(cat "$tmp/create.out")"
  "$bin" lzh test -q "$archive" || fail "$method: infsetup lzh test"
  "$bin" lzh list "$archive" >"$tmp/list-$method"
  members=$(grep -c -- "-lh[01]-" "$tmp/list-$method")
  [ "$members" -eq "$(wc -l <"$tmp/names")" ] || fail "$method: $members members listed"
  # Only the file-name part is extracted; the corpus's names are unique.
  "$bin" lzh extract -q -d "$tmp/ours-$method" "$archive" || fail "$method: infsetup lzh extract"
  for name in $(cat "$tmp/names"); do
    cmp -s "$tmp/files/$name" "$tmp/ours-$method/$(basename "$name")" || fail "$method: ours: $name differs"
  done
  if [ $have_lhasa = 1 ]; then
    mkdir -p "$tmp/lhasa-$method"
    (cd "$tmp/lhasa-$method" && lhasa xq "$archive") || fail "$method: lhasa x"
    lhasa t "$archive" >/dev/null || fail "$method: lhasa t"
    same "$tmp/lhasa-$method" "$method: lhasa"
  fi
  if [ $have_jlha = 1 ]; then
    mkdir -p "$tmp/jlha-$method"
    (cd "$tmp/jlha-$method" && timeout 300 jlha x "$archive" >/dev/null 2>&1) || fail "$method: jlha x"
    same "$tmp/jlha-$method" "$method: jLHA"
  fi
done
# Compressed where it shrinks, stored where it does not.
grep -q "^BIG.TXT .* -lh1- 1994-03-05 06:07:08 " "$tmp/list-lh1" || fail "BIG.TXT: not -lh1- with its date: $(grep BIG.TXT "$tmp/list-lh1")"
for stored in RANDOM.BIN ONE.BIN EMPTY.DAT RND1000.BIN T1.TXT; do
  grep -q "^$stored .* -lh0- " "$tmp/list-lh1" || fail "$stored: not stored in the -lh1- archive"
done
grep -q "^SUB/READONLY.TXT .* r----a " "$tmp/list-lh1" || fail "SUB/READONLY.TXT: not read-only in the archive"
[ "$(grep -c -- " -lh1- " "$tmp/list-lh0")" -eq 0 ] || fail "-m lh0 compressed a member"
[ "$(stat -c %Y "$tmp/ours-lh1/BIG.TXT")" = "$(date -d '1994-03-05 06:07:08 UTC' +%s)" ] ||
  fail "BIG.TXT: extracted with another date"
(((8#$(stat -c %a "$tmp/ours-lh1/READONLY.TXT")) & 8#222)) && fail "READONLY.TXT: extracted writable"

# Through the installer: a script whose [dos] section unpacks the archive.
mkdir -p "$tmp/disk"
"$bin" lzh create -q -C "$tmp/files" "$tmp/disk/FILES.LZH" BIG.TXT SUB T4036.TXT || fail "create for the install"
printf '[dos]\r\nmd,C:\\APP\r\nunarc,C:\\APP\\,&DiskDrive\\FILES.LZH\r\n' >"$tmp/disk/INSTALL.INF"
"$bin" --ui headless --prefix "$tmp/prefix" "$tmp/disk" >"$tmp/install.out" 2>&1 ||
  fail "install: status $? ($(tail -2 "$tmp/install.out"))"
for name in BIG.TXT SUB/DEEP/MIXED.BIN SUB/READONLY.TXT T4036.TXT; do
  cmp -s "$tmp/files/$name" "$tmp/prefix/drive_c/APP/$(basename "$name")" || fail "install: $name differs"
done

# Bad input: status 2, one line on stderr, no archive written.
printf 'old archive' >"$tmp/OLD.LZH"
cp "$tmp/OLD.LZH" "$tmp/OLD.copy"
: >"$tmp/files/LongFileName.txt"
refused() {
  local expected="$1" status=0
  shift
  "$bin" lzh create "$@" >"$tmp/out" 2>"$tmp/err" || status=$?
  [ "$status" -eq 2 ] || fail "create $*: status $status, not 2"
  [ "$(wc -l <"$tmp/err")" -eq 1 ] || fail "create $*: $(wc -l <"$tmp/err") lines on stderr"
  grep -qF -- "$expected" "$tmp/err" || fail "create $*: stderr lacks '$expected': $(cat "$tmp/err")"
  [ -e "$tmp/NEW.LZH" ] && fail "create $*: wrote an archive" && rm -f "$tmp/NEW.LZH"
  cmp -s "$tmp/OLD.LZH" "$tmp/OLD.copy" || fail "create $*: changed the existing archive"
  ls -a "$tmp" | grep -q '^\..*\.LZH\.' && fail "create $*: left a partial archive"
}
refused "LongFileName.txt: not a DOS name" -C "$tmp/files" "$tmp/NEW.LZH" LongFileName.txt
refused "LongFileName.txt: not a DOS name" -C "$tmp/files" "$tmp/OLD.LZH" T1.TXT .
rm -f "$tmp/files/LongFileName.txt"
mkfifo "$tmp/files/PIPE.DAT"
refused "NOPE.TXT: no such file" -C "$tmp/files" "$tmp/OLD.LZH" T1.TXT NOPE.TXT
refused "../names: not a name inside" -C "$tmp/files" "$tmp/NEW.LZH" ../names
refused "PIPE.DAT: not a regular file" -C "$tmp/files" "$tmp/NEW.LZH" PIPE.DAT
refused "named twice" -C "$tmp/files" "$tmp/NEW.LZH" T1.TXT ./T1.TXT
refused "no such directory" -C "$tmp/none" "$tmp/NEW.LZH" T1.TXT
refused "lh5" -m lh5 -C "$tmp/files" "$tmp/NEW.LZH" T1.TXT
refused "FILE is required" "$tmp/NEW.LZH"
rm -f "$tmp/files/PIPE.DAT"
# An existing archive is replaced whole.
"$bin" lzh create -q -C "$tmp/files" "$tmp/OLD.LZH" T60.TXT || fail "replacing an archive"
"$bin" lzh list "$tmp/OLD.LZH" | grep -q "^T60.TXT " || fail "the replaced archive lacks T60.TXT"

# The demo's archives from their sources hold what the demo's do.
mkdir -p "$tmp/demo"
"$bin" lzh create -q -C "$src/examples/demo-sources/DOCS" "$tmp/demo/DOCS.LZH" MANUAL.TXT FAQ.TXT || fail "DOCS.LZH"
"$bin" lzh create -q -m lh0 -C "$src/examples/demo-sources/OLDDOCS" "$tmp/demo/OLDDOCS.LZH" CHANGES.TXT NOTES.TXT ||
  fail "OLDDOCS.LZH"
for archive in DOCS OLDDOCS; do
  "$bin" lzh extract -q -d "$tmp/demo/ours-$archive" "$tmp/demo/$archive.LZH"
  "$bin" lzh extract -q -d "$tmp/demo/theirs-$archive" "$src/examples/demo/$archive.LZH"
  diff -r "$tmp/demo/ours-$archive" "$tmp/demo/theirs-$archive" >/dev/null || fail "$archive.LZH: other members"
  diff <("$bin" lzh list "$tmp/demo/$archive.LZH" | awk '{print $1, $5}') \
    <("$bin" lzh list "$src/examples/demo/$archive.LZH" | awk '{print $1, $5}') >/dev/null ||
    fail "$archive.LZH: other names or methods"
done

[ "$failures" -eq 0 ] && echo "lzh create: every check passed"
exit $((failures > 0))
