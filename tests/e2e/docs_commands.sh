#!/usr/bin/env bash
# Every infsetup command line the README and docs/ show in their shell
# blocks is run, in the order shown, on a copy of the demo disk: DISK
# names become the demo, ~ and /tmp a scratch directory. Each must end
# with status 0 or 1 (never 2, bad input) within five minutes. Lines that
# need what a test machine lacks are skipped, each for the reason below.
#   bash docs_commands.sh BINARY SOURCE_DIR
set -uo pipefail
bin="$(realpath "$1")"
src="$(realpath "$2")"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/work" "$tmp/tmp/tmp" "$tmp/tmp/srv/d"
cp -r "$src/examples/demo" "$tmp/disk1"
# The demo's files without what no DOS name holds, as docs/disks.md makes its
# floppy image from them.
cp -r "$src/examples/demo" "$tmp/work/demo-disk"
rm -f "$tmp/work/demo-disk"/*.answers
# The demo as a collection keeps it: a zip of its files in WIDGET/.
python3 - "$tmp/disk1" "$tmp/widget.zip" <<'PY'
import os, sys, zipfile
top, out = sys.argv[1:]
with zipfile.ZipFile(out, "w") as z:
    for root, dirs, files in os.walk(top):
        for name in sorted(files):
            full = os.path.join(root, name)
            z.write(full, os.path.join("WIDGET", os.path.relpath(full, top)))
PY
unset DISPLAY WAYLAND_DISPLAY XDG_DATA_HOME
export HOME="$tmp/home"
image="$(dirname "$bin")/demo.img"

python3 - "$src" "$bin" "$tmp" "$image" >"$tmp/commands" <<'PY'
import glob, os, re, shlex, sys
src, binary, tmp, image = sys.argv[1:]
# What a line holds -> why it is not run here.
skips = [
    (r"--ui sdl", "needs a display"),
    (r"--ui text", "needs a person at a terminal"),
    (r"/media/floppy", "needs a floppy drive"),
    (r"win31\.img", "needs an emulator's hard-disk image"),
    (r"disk2\.img", "needs a set of floppy images"),
    (r"^bash bench/", "a benchmark, not a use"),
    (r"\[", "a synopsis of the options, not a command"),
]
if not os.path.exists(image):
    skips.append((r"(demo|disk1)\.img", "the demo's image is not built here"))
# Replaced in one pass, so that no replacement is replaced again.
subs = {
    "program": (r"^(?:build/)?infsetup\b", shlex.quote(binary)),
    "disk": (r"/path/to/disk1|(?<![\w/.])disk1(?![\w.])", shlex.quote(tmp + "/disk1")),
    "image": (r"build/demo\.img|disk1\.img", shlex.quote(image)),
    "archive": (r"\bARCHIVE\.LZH\b", shlex.quote(tmp + "/disk1/DOCS.LZH")),
    "collection": (r"(?<![\w/.])widget\.zip\b", shlex.quote(tmp + "/widget.zip")),
    "sources": (r"(?<![\w/.])examples/", shlex.quote(src + "/examples/")),
    "scratch": (r"(?<![\w/])/(?:tmp|srv)/", None),
}
pattern = re.compile("|".join(f"(?P<{name}>{p})" for name, (p, _) in subs.items()))
def replace(m):
    if m.lastgroup == "scratch":
        return tmp + "/tmp" + m.group(0)
    return subs[m.lastgroup][1]
files = [os.path.join(src, "README.md")] + sorted(glob.glob(os.path.join(src, "docs", "*.md")))
for path in files:
    text = open(path).read()
    for block in re.findall(r"```(?:sh|bash|shell)\n(.*?)```", text, re.S):
        for line in block.splitlines():
            line = re.sub(r"\s+#.*$", "", line).strip()
            if not re.match(r"((build/)?infsetup\b|bash bench/)", line):
                continue
            where = os.path.relpath(path, src)
            why = next((w for p, w in skips if re.search(p, line)), None)
            if why:
                print(f"SKIP\t{where}\t{line}\t{why}")
                continue
            run = pattern.sub(replace, line)
            print(f"RUN\t{where}\t{line}\t{run}")
PY

failures=0
ran=0
cd "$tmp/work"
while IFS=$'\t' read -r what where line run; do
  if [ "$what" = SKIP ]; then
    echo "skipped ($where): $line -- $run"
    continue
  fi
  status=0
  timeout -s KILL 300 bash -c "$run" >"$tmp/out" 2>"$tmp/err" </dev/null || status=$?
  ran=$((ran + 1))
  if [ "$status" -ne 0 ] && [ "$status" -ne 1 ]; then
    echo "FAIL ($where): $line -> status $status"
    sed 's/^/  stderr: /' "$tmp/err" | head -5
    failures=$((failures + 1))
  fi
done <"$tmp/commands"
[ "$ran" -gt 0 ] || { echo "FAIL: no command line found in the docs"; exit 1; }
[ "$failures" -eq 0 ] && echo "docs' command lines: every runnable one ran"
exit $((failures > 0))
