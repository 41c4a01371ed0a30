#!/usr/bin/env bash
# SIGTERM, SIGINT and SIGHUP end a run cleanly: status 2, a note and the
# exit event as the transcript's last two lines, no temporary files left,
# no partly written file left. Cases: an install in the middle of a [dos]
# copy, an install in a [Goto] loop, and `lzh extract` in the middle of an
# archive. (A task that never calls the window manager again is ended
# after the grace: the machine's own tests show that.)
#   bash host_signals.sh BINARY SOURCE_DIR
set -uo pipefail
bin="$(realpath "$1")"
source "$(dirname "${BASH_SOURCE[0]}")/lib/cases.sh"

# The signal is sent while the process is held stopped at a known point of
# its work, so that it always arrives in the middle: the process is stopped
# as soon as PROBE succeeds, and sees the signal when it continues.
#   stop_when PID SIGNAL PROBE...
stop_when() {
  local pid="$1" signal="$2"
  shift 2
  local deadline=$((SECONDS + 60))
  until "$@"; do
    if ! kill -0 "$pid" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; then
      return 1
    fi
  done
  kill -STOP "$pid" && kill "-$signal" "$pid" && kill -CONT "$pid"
}

# check_transcript NAME LOG NOTE_PREFIX: the last two lines.
check_transcript() {
  local name="$1" log="$2" prefix="$3"
  python3 - "$log" "$prefix" <<'PY' || fail "$name: transcript: $(tail -n 3 "$log")"
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1])]
note, end = lines[-2], lines[-1]
assert note["event"] == "note" and note["text"].startswith(sys.argv[2]), note
assert end["event"] == "exit", end
PY
}

# members DIR COUNT SIZE: COUNT files F00.BIN... of SIZE zero bytes.
members() {
  local dir="$1" count="$2" size="$3"
  mkdir -p "$dir"
  for ((i = 0; i < count; i++)); do head -c "$size" /dev/zero >"$dir/$(printf 'F%02d.BIN' "$i")"; done
}

# Every file of DIR has SIZE bytes (none was left half written).
all_whole() {
  local dir="$1" size="$2" f
  for f in "$dir"/*; do
    [ -e "$f" ] || continue
    [ "$(stat -c %s "$f")" -eq "$size" ] || return 1
  done
}

size=$((4 * 1024 * 1024))
count=24

# An install in the middle of a copy, for each signal.
members "$tmp/disk/FILES" "$count" "$size"
printf '[dos]\r\ncopy,&DiskDrive\\FILES\\*.*,C:\\APP\r\n' >"$tmp/disk/INSTALL.INF"
for signal in TERM INT HUP; do
  dir="$tmp/install-$signal"
  mkdir -p "$dir/tmpdir"
  TMPDIR="$dir/tmpdir" "$bin" --ui headless --prefix "$dir/prefix" --log "$dir/log.jsonl" --timeout 120 \
    "$tmp/disk" >/dev/null 2>"$dir/err" &
  pid=$!
  pids+=("$pid")
  stop_when "$pid" "$signal" grep -q '"event":"file"' "$dir/log.jsonl" 2>/dev/null ||
    fail "install $signal: the copy never began or ended too soon"
  status=0
  wait "$pid" || status=$?
  [ "$status" -eq 2 ] || fail "install $signal: status $status, not 2: $(cat "$dir/err")"
  grep -q "stopped by signal SIG$signal" "$dir/err" || fail "install $signal: no message: $(cat "$dir/err")"
  grep -q "terminate called" "$dir/err" && fail "install $signal: $(cat "$dir/err")"
  check_transcript "install $signal" "$dir/log.jsonl" "stopped by signal SIG$signal"
  all_whole "$dir/prefix/drive_c/app" "$size" || all_whole "$dir/prefix/drive_c/APP" "$size" ||
    fail "install $signal: a file was left half copied"
  [ -z "$(ls -A "$dir/tmpdir")" ] || fail "install $signal: temporary files left: $(ls -A "$dir/tmpdir")"
done

# An install in a [Goto] loop that only polls the window manager: it ends at
# its next poll (or, were it never to poll again, after the grace).
dir="$tmp/stuck"
mkdir -p "$dir/disk"
printf '[Goto]:top\r\ntop\r\n' >"$dir/disk/INSTALL.INF"
"$bin" --ui headless --prefix "$dir/prefix" --log "$dir/log.jsonl" --timeout 600 "$dir/disk" >/dev/null \
  2>"$dir/err" &
pid=$!
pids+=("$pid")
stop_when "$pid" TERM test -s "$dir/log.jsonl" || fail "stuck: the run never began"
status=0
wait "$pid" || status=$?
[ "$status" -eq 2 ] || fail "stuck: status $status, not 2: $(cat "$dir/err")"
check_transcript stuck "$dir/log.jsonl" "stopped by signal SIGTERM"

# lzh extract in the middle of an archive of stored members. The archive's
# name is not a DOS name, so the command makes a temporary directory for it.
dir="$tmp/lzh"
mkdir -p "$dir/out" "$dir/tmpdir"
python3 - "$dir/big-archive.lzh" "$count" "$size" <<'PY'
import struct, sys
path, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
zeros = bytes(1 << 20)
with open(path, "wb") as f:
    for i in range(count):
        name = b"F%02d.BIN" % i
        # Level-0 header: method, packed and original size, time, date,
        # attribute, level, name, CRC-16 (0 for zero bytes).
        body = b"-lh0-" + struct.pack("<IIHHBB", size, size, 0, 0x21, 0x20, 0) + bytes([len(name)]) + name
        body += struct.pack("<H", 0)
        f.write(bytes([len(body), sum(body) & 0xFF]) + body)
        for _ in range(size // len(zeros)):
            f.write(zeros)
    f.write(b"\0")
PY
TMPDIR="$dir/tmpdir" "$bin" lzh extract -d "$dir/out" "$dir/big-archive.lzh" >/dev/null 2>"$dir/err" &
pid=$!
pids+=("$pid")
stop_when "$pid" TERM test -e "$dir/out/F01.BIN" -o -e "$dir/out/f01.bin" || fail "lzh: extraction never began"
status=0
wait "$pid" || status=$?
[ "$status" -eq 2 ] || fail "lzh: status $status, not 2: $(cat "$dir/err")"
grep -q "stopped by signal SIGTERM" "$dir/err" || fail "lzh: no message: $(cat "$dir/err")"
all_whole "$dir/out" "$size" || fail "lzh: a member was left half written: $(ls -l "$dir/out")"
[ -z "$(ls -A "$dir/tmpdir")" ] || fail "lzh: temporary files left: $(ls -A "$dir/tmpdir")"

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all signal cases pass"
