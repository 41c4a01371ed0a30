#!/usr/bin/env bash
# Bad input to the host program: each case gives status 2, exactly one line
# on stderr naming the problem, nothing on stdout, and nothing written
# (no prefix, no log, no screenshot directory).
#   bash host_errors.sh BINARY SOURCE_DIR
set -uo pipefail
bin="$(realpath "$1")"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME="$tmp/xdg" HOME="$tmp/home"
mkdir -p "$tmp/disk" "$tmp/home" "$tmp/lzh" "$tmp/dangling"
ln -s "$tmp/nowhere" "$tmp/dangling/drive_c"
printf '[inform]\r\n"Hello"\r\n' >"$tmp/lzh/INSTALL.INF"
: >"$tmp/file"
printf 'click OK\nclik Continue\n' >"$tmp/bad-answers.txt"
failures=0

# check EXPECTED ARGS...: EXPECTED is a part of the one line on stderr.
check() {
  local expected="$1"
  shift
  local out="$tmp/out" err="$tmp/err" status=0
  (cd "$tmp/disk" && "$bin" "$@" >"$out" 2>"$err") || status=$?
  local lines
  lines="$(wc -l <"$err")"
  local problem=""
  [ "$status" -eq 2 ] || problem="status $status, not 2"
  [ "$lines" -eq 1 ] || problem="$problem; $lines lines on stderr"
  grep -qF -- "$expected" "$err" || problem="$problem; stderr lacks '$expected'"
  [ -s "$out" ] && problem="$problem; stdout not empty"
  for made in "$tmp/xdg" "$tmp/prefix" "$tmp/log.jsonl" "$tmp/shots"; do
    [ -e "$made" ] && problem="$problem; $made was written" && rm -rf "$made"
  done
  if [ -n "$problem" ]; then
    echo "FAIL: $* -> $problem"
    sed 's/^/  stderr: /' "$err"
    failures=$((failures + 1))
  fi
}

common=(--log "$tmp/log.jsonl" --screenshots "$tmp/shots")
check "--bogus" --bogus "${common[@]}"
check "is not a directory" "${common[@]}" "$tmp/no-disk"
check "is not a directory" "${common[@]}" "$tmp/file"
check "cannot be made" "${common[@]}" --prefix "$tmp/file/prefix" "$tmp/disk"
check "must be X=DIR" "${common[@]}" --drive "CC=/x" "$tmp/disk"
check "D: $tmp/missing is not a directory" "${common[@]}" --drive "D=$tmp/missing" "$tmp/disk"
check "size 2X" "${common[@]}" --drive "C=,size=2X" "$tmp/disk"
check "gives neither a directory nor a size" "${common[@]}" --drive "C=" "$tmp/disk"
check "cannot read $tmp/missing.txt" "${common[@]}" --answers "$tmp/missing.txt" "$tmp/disk"
check "line 2: unknown action \"clik\"" "${common[@]}" --answers "$tmp/bad-answers.txt" "$tmp/disk"
check "--winver" "${common[@]}" --winver 3.11 "$tmp/disk"
check "--ui" "${common[@]}" --ui tv "$tmp/disk"
check "--screen 10x10" "${common[@]}" --screen 10x10 "$tmp/disk"
check "--scale" "${common[@]}" --scale 0 "$tmp/disk"
check "--timeout" "${common[@]}" --timeout 0 "$tmp/disk"
check "--progman" "${common[@]}" --progman maybe "$tmp/disk"
check "--windir C:WINDOWS" "${common[@]}" --windir 'C:WINDOWS' "$tmp/disk"
check "--disk-drive 1" "${common[@]}" --disk-drive 1 "$tmp/disk"
# The disk is write-protected: not on C: nor on the Windows directory's drive.
check "--disk-drive C: the disk cannot be drive C:" "${common[@]}" --disk-drive C "$tmp/disk"
check "--disk-drive D: the disk cannot be drive D:" "${common[@]}" --disk-drive d: --drive "D=$tmp/home" \
  --windir 'D:\WIN' "$tmp/disk"
check "drive_c $tmp/dangling/drive_c is a link to no directory" "${common[@]}" --prefix "$tmp/dangling" "$tmp/disk"
check "--tz Mars/Base" "${common[@]}" --tz Mars/Base "$tmp/disk"
check "--log $tmp/no-dir/log.jsonl" --log "$tmp/no-dir/log.jsonl" "$tmp/disk"
check "--screenshots $tmp/file/shots" --screenshots "$tmp/file/shots" "$tmp/disk"
check "extra" install "${common[@]}" "$tmp/disk" extra
(
  unset DISPLAY WAYLAND_DISPLAY
  check "no display" "${common[@]}" --ui sdl "$tmp/disk"
  exit "$failures"
) || failures=$((failures + 1))

# A disk spelled like a command is a disk when written with a directory.
status=0
(cd "$tmp" && "$bin" --ui headless --prefix "$tmp/prefix" --timeout 30 ./lzh >/dev/null 2>"$tmp/err") || status=$?
if grep -q "not part of this build" "$tmp/err"; then
  echo "note: the installer is not built in; ./lzh checked as far as the options"
elif [ "$status" -eq 2 ] || [ ! -d "$tmp/prefix/drive_c/WINDOWS/SYSTEM" ] || [ ! -f "$tmp/prefix/drive_c/WINDOWS/WIN.INI" ]; then
  echo "FAIL: ./lzh as a disk: status $status, prefix not made"
  cat "$tmp/err"
  failures=$((failures + 1))
fi

# --help and --version succeed and say what they should.
"$bin" --help | grep -q -- "--prefix" || { echo "FAIL: --help"; failures=$((failures + 1)); }
# --help shows the defaults.
for default in 'C:\WINDOWS' '=600' '=640x480' '=256M' '~/.local/share/infsetup'; do
  "$bin" --help | grep -qF -- "$default" || { echo "FAIL: --help lacks $default"; failures=$((failures + 1)); }
done
"$bin" install --version | grep -q "^infsetup [0-9]" || { echo "FAIL: --version"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] && echo "host errors: all cases passed"
exit $((failures > 0))
