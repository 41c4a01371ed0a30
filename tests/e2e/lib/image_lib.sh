# Hard-disk images for the tests of image drives.

# image_test_start BINARY SOURCE_DIR: the start of such a test. Sets bin
# (the host program), demo, tmp (a directory in memory where the system has
# one, as the commits sync their files; removed at the exit), failures and
# the image's geometry: start (the partition's first sector, as DOS's FDISK
# put it), sectors (16M) and offset; defines fail.
image_test_start() {
  bin="$(realpath "$1")"
  demo="$2/examples/demo"
  tmp="$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)"
  trap 'rm -rf "$tmp"' EXIT
  export MTOOLS_SKIP_CHECK=1 TZ=UTC0 PATH="$PATH:/usr/sbin:/sbin"
  failures=0
  start=63
  sectors=$((16 * 2048))
  offset=$((start * 512))
}

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# make_disk FILE: a FAT16 partition of type 06 behind a partition table, the
# sectors between them filled as a boot manager would, and C:\WINDOWS with
# empty WIN.INI and SYSTEM.INI as a fresh Windows has them.
make_disk() {
  local img="$1"
  truncate -s $(((start + sectors) * 512)) "$img"
  mkfs.fat -F 16 -n WIN31 --offset=$start "$img" $((sectors / 2)) >/dev/null || fail "mkfs.fat failed"
  python3 - "$img" "$start" "$sectors" <<'PY'
import struct, sys
path, start, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
with open(path, "r+b") as f:
    mbr = bytearray(512)
    mbr[0:4] = b"\xfa\xeb\xfe\x90"
    mbr[446:462] = struct.pack("<BBBBBBBBII", 0x80, 1, 1, 0, 0x06, 0xFE, 0xFF, 0xFF, start, count)
    mbr[510:512] = b"\x55\xaa"
    f.write(mbr)
    f.write(bytes((i * 7) & 0xFF for i in range((start - 1) * 512)))
PY
  : >"$tmp/empty"
  mmd -i "$img@@$offset" ::/WINDOWS ::/WINDOWS/SYSTEM &&
    mcopy -i "$img@@$offset" "$tmp/empty" ::/WINDOWS/WIN.INI &&
    mcopy -i "$img@@$offset" "$tmp/empty" ::/WINDOWS/SYSTEM.INI || fail "mtools could not prepare $img"
}
