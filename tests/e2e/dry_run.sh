#!/usr/bin/env bash
# --dry-run of the demo disk, with and without its answers: nothing of the
# prefix changes (every file's and directory's bytes, mode, mtime in ns and
# extended attributes), no view is left in TMPDIR, no program is started,
# and the plan names what the real run then does: the same files with
# their sizes, the same INI changes and groups, the same summary figures.
# Bad cases: a prefix that does not exist is not made, a prefix that is a
# file is refused, a run stopped by a signal leaves no view behind.
#   bash dry_run.sh BINARY SOURCE_DIR
set -uo pipefail
bin="$(realpath "$1")"
demo="$2/examples/demo"
answers="$demo/choose-otherwise.answers"
source "$(dirname "${BASH_SOURCE[0]}")/lib/cases.sh"
# A launcher that only tells it was run.
printf '#!/bin/sh\ntouch "%s/launched"\n' "$tmp" >"$tmp/launcher"
chmod +x "$tmp/launcher"
views="$tmp/tmpdir"
mkdir -p "$views"
export TMPDIR="$views"

# snapshot DIR OUT: every entry under DIR (and DIR itself) with its type,
# mode, mtime in ns, extended attributes and bytes (a link: its target).
snapshot() {
  python3 - "$1" >"$2" <<'PY'
import hashlib, os, sys
root = sys.argv[1]
def entry(path):
    st = os.lstat(path)
    try:
        attrs = sorted((n, os.getxattr(path, n, follow_symlinks=False).hex())
                       for n in os.listxattr(path, follow_symlinks=False))
    except OSError:
        attrs = "-"
    if os.path.islink(path):
        what = "link " + os.readlink(path)
    elif os.path.isdir(path):
        what = "dir"
    else:
        what = hashlib.sha256(open(path, "rb").read()).hexdigest()
    print(os.path.relpath(path, root), oct(st.st_mode), st.st_mtime_ns, attrs, what)
entry(root)
for top, dirs, files in os.walk(root):
    dirs.sort()
    for name in sorted(dirs + files):
        entry(os.path.join(top, name))
PY
}

no_views_left() {
  [ -z "$(ls -A "$views")" ] || fail "$1: views left in TMPDIR: $(ls -A "$views")"
}

# dry NAME PREFIX [OPTIONS...]: a dry run; its stdout is NAME.plan.
dry() {
  local name="$1" prefix="$2"
  shift 2
  "$bin" --ui headless --dry-run --prefix "$prefix" --log "$tmp/$name.jsonl" --exec "$tmp/launcher" "$@" \
    "${disk:-$demo}" >"$tmp/$name.plan" 2>"$tmp/$name.err" || fail "$name: exit status $? ($(tail -2 "$tmp/$name.err"))"
  no_views_left "$name"
  [ -e "$tmp/launched" ] && fail "$name: a host program was started"
  grep -q "^Dry run: nothing was changed" "$tmp/$name.plan" || fail "$name: no plan: $(head -3 "$tmp/$name.plan")"
  grep -q "^  PROGMAN  would start$" "$tmp/$name.plan" || fail "$name: Program Manager's start is not planned"
  grep -q '^  C:\\WINDOWS\\README.EXE .*  would start$' "$tmp/$name.plan" || fail "$name: README.EXE is not planned"
}

# real NAME PREFIX [OPTIONS...]: the same run for real, and its report.
real() {
  local name="$1" prefix="$2"
  shift 2
  "$bin" --ui headless --prefix "$prefix" --log "$tmp/$name.jsonl" "$@" "$demo" >"$tmp/$name.out" 2>&1 ||
    fail "$name: exit status $? ($(tail -2 "$tmp/$name.out"))"
  "$bin" report "$tmp/$name.jsonl" >"$tmp/$name.report" 2>&1 || fail "$name: report exit status $?"
}

# section FILE HEADING: the lines of the block whose first line begins with
# HEADING, up to the blank line.
section() { awk -v h="$2" 'index($0, h) == 1 {on = 1; next} on && $0 == "" {exit} on' "$1"; }

# compare PLAN REAL PREFIX: the plan against the real run's account and files.
compare() {
  local plan="$1" real="$2" prefix="$3"
  for heading in "INI changes:" "Program Manager groups:"; do
    diff <(section "$tmp/$plan.plan" "$heading") <(section "$tmp/$real.report" "$heading") >"$tmp/diff" ||
      fail "$plan: '$heading' differs from the real run: $(cat "$tmp/diff")"
  done
  section "$tmp/$real.report" "Directories (" >"$tmp/real-dirs"
  section "$tmp/$plan.plan" "Directories (" >"$tmp/plan-dirs"
  [ -s "$tmp/plan-dirs" ] && diff -q "$tmp/plan-dirs" "$tmp/real-dirs" >/dev/null ||
    fail "$plan: directories differ from the real run"
  # The files the real run left written are those the plan creates or
  # replaces, each with the size the file has after the real run.
  python3 - "$tmp/$plan.plan" "$tmp/$real.report" "$prefix/drive_c" <<'PY' || fail "$plan: files differ from the real run"
import os, re, sys
def block(path, head):
    lines, on = [], False
    for line in open(path).read().split("\n"):
        if re.match(head, line):
            on = True
        elif on and line == "":
            break
        elif on:
            lines.append(line.strip())
    return lines
planned = {}
for line in block(sys.argv[1], r"^Files \("):
    m = re.match(r"(\S+)\s+(created|replaced), (\d+) bytes$", line)
    assert m, "plan line: " + line
    planned[m.group(1)] = int(m.group(3))
written = set()
for line in block(sys.argv[2], r"^Files \("):
    path, what = re.match(r"(\S+)\s+(.*)$", line).groups()
    if "deleted" not in what:
        written.add(path)
ok = set(planned) == written
if not ok:
    print("planned only:", sorted(set(planned) - written), "written only:", sorted(written - set(planned)))
for path, size in planned.items():
    host = os.path.join(sys.argv[3], *path[3:].split("\\"))
    if os.path.getsize(host) != size:
        print(path, "planned", size, "real", os.path.getsize(host))
        ok = False
sys.exit(0 if ok else 1)
PY
  local planned_summary real_summary
  planned_summary="$(grep '^finished: ' "$tmp/$plan.plan" | sed 's/; transcript: .*//')"
  real_summary="$(grep '^infsetup: finished: ' "$tmp/$real.out" | sed 's/^infsetup: //; s/; prefix: [^;]*//; s/; transcript: .*//')"
  [ -n "$planned_summary" ] && [ "$planned_summary" = "$real_summary" ] ||
    fail "$plan: summary '$planned_summary', the real run's '$real_summary'"
}

# A prefix that does not exist: nothing is made, and the plan is that of
# the first real run.
prefix="$tmp/prefix"
dry fresh "$prefix"
[ -e "$prefix" ] && fail "fresh: the dry run made the prefix"
grep -q "^The prefix $prefix would be made first" "$tmp/fresh.plan" || fail "fresh: the prefix's making is not planned"
grep -q '^  C:\\WINDOWS\\WIN.INI  *created, [0-9]* bytes$' "$tmp/fresh.plan" || fail "fresh: WIN.INI is not planned"
real fresh-real "$prefix"
compare fresh fresh-real "$prefix"

# The installed prefix, with attributes the DOS layer keeps and a link, is
# left exactly as it is by dry runs with and without the answers; the run
# without them takes the demo as a disk image, with another writable drive
# mapped, and neither the image nor that drive changes.
mkfs.fat -C -n DEMO "$tmp/demo.img" 1440 >/dev/null
(cd "$demo" && mcopy -m -s -i "$tmp/demo.img" ./* ::/) || fail "mtools could not make the image"
mkdir -p "$tmp/ddrive/SUB"
echo data >"$tmp/ddrive/SUB/DATA.TXT"
sha256sum "$tmp/demo.img" >"$tmp/img-sum"
touch -r "$tmp/demo.img" "$tmp/img-date"
python3 - "$prefix/drive_c" <<'PY'
import os, sys
c = sys.argv[1]
os.setxattr(os.path.join(c, "DEMO", "HELP.TXT"), "user.dos.attrib", bytes([0x21]))
os.symlink(os.path.join(c, "DEMO"), os.path.join(c, "LINKED"))
os.utime(os.path.join(c, "DEMO", "DEMO.TXT"), ns=(1, 123456789123456789))
PY
snapshot "$tmp/prefix" "$tmp/before"
snapshot "$tmp/ddrive" "$tmp/d-before"
disk="$tmp/demo.img" dry image "$prefix" --drive "D=$tmp/ddrive"
dry otherwise "$prefix" --answers "$answers"
snapshot "$tmp/prefix" "$tmp/after"
snapshot "$tmp/ddrive" "$tmp/d-after"
diff "$tmp/before" "$tmp/after" >"$tmp/diff" || fail "the dry runs changed the prefix: $(cat "$tmp/diff")"
diff -q "$tmp/d-before" "$tmp/d-after" >/dev/null || fail "image: drive D: changed"
sha256sum -c --quiet "$tmp/img-sum" || fail "image: the image changed"
[ "$tmp/demo.img" -nt "$tmp/img-date" ] && fail "image: the image's date changed"
grep -q '^  C:\\DEMO\\DEMO.TXT  *replaced, 85 bytes$' "$tmp/image.plan" ||
  fail "image: DEMO.TXT is not planned as replaced: $(cat "$tmp/image.plan")"
grep -q '^  C:\\WINDOWS\\PROGMAN.INI  *replaced, [0-9]* bytes$' "$tmp/otherwise.plan" ||
  fail "otherwise: PROGMAN.INI is not planned as replaced"
# The dry run read its own writes: the answers' directory is the one written.
grep -q '^    \[Demo\] Directory: (none) -> C:\\TOOLS\\DEMO$' "$tmp/otherwise.plan" ||
  fail "otherwise: SETTINGS.INI's Directory is not planned"
real otherwise-real "$prefix" --answers "$answers"
compare otherwise otherwise-real "$prefix"

# A C: that is a link to a directory, as the prefix's drive_c or given with
# --drive: the dry run works over what it leads to, which stays as it was.
mkdir -p "$tmp/linked"
cp -a "$prefix/drive_c" "$tmp/linked/target"
ln -s "$tmp/linked/target" "$tmp/linked/drive_c"
ln -s "$tmp/linked/target" "$tmp/c-link"
snapshot "$tmp/linked/target" "$tmp/link-before"
dry linked-prefix "$tmp/linked"
dry linked-drive "$tmp/other-prefix" --drive "C=$tmp/c-link"
snapshot "$tmp/linked/target" "$tmp/link-after"
diff "$tmp/link-before" "$tmp/link-after" >"$tmp/diff" || fail "a linked C: changed: $(head -5 "$tmp/diff")"
[ -L "$tmp/linked/drive_c" ] || fail "the prefix's drive_c link is gone"
[ -e "$tmp/linked/.infsetup" ] && fail "linked: the dry run kept a journal"
for plan in linked-prefix linked-drive; do
  grep -q '^  C:\\DEMO\\DEMO.TXT  *replaced, ' "$tmp/$plan.plan" || fail "$plan: DEMO.TXT is not planned as replaced"
done

# A drive that is the root (holding TMPDIR and the prefix) is overlaid as
# any other, nothing of it copied: the plan is that of the run without it.
dry plain "$prefix"
dry root-drive "$prefix" --drive D=/
diff <(section "$tmp/plain.plan" "Files (") <(section "$tmp/root-drive.plan" "Files (") >"$tmp/diff" ||
  fail "root drive: the plan differs from the one without it: $(cat "$tmp/diff")"

# A prefix that is a file is refused, and stays the file it was.
echo keep >"$tmp/file-prefix"
"$bin" --ui headless --dry-run --prefix "$tmp/file-prefix" "$demo" >/dev/null 2>"$tmp/err" &&
  fail "a file as the prefix was taken"
grep -q "is a file, not a directory" "$tmp/err" || fail "file prefix: $(cat "$tmp/err")"
[ "$(cat "$tmp/file-prefix")" = keep ] || fail "file prefix: the file changed"
no_views_left "file prefix"

# A dry run stopped by a signal leaves neither a view nor a prefix.
mkdir -p "$tmp/loop"
printf '[Goto]:top\r\ntop\r\n' >"$tmp/loop/INSTALL.INF"
"$bin" --ui headless --dry-run --prefix "$tmp/loop-prefix" --log "$tmp/loop.jsonl" --timeout 600 "$tmp/loop" \
  >/dev/null 2>"$tmp/loop.err" &
pid=$!
pids+=("$pid")
deadline=$((SECONDS + 60))
until [ -s "$tmp/loop.jsonl" ] || [ "$SECONDS" -ge "$deadline" ]; do :; done
kill -TERM "$pid"
wait "$pid"
grep -q "stopped by signal SIGTERM" "$tmp/loop.err" || fail "signal: $(cat "$tmp/loop.err")"
[ -e "$tmp/loop-prefix" ] && fail "signal: the prefix was made"
no_views_left signal

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "dry run: all passed"
