# What the undo tests share: a prefix as a person's Windows has it, a
# snapshot of a prefix's entries, and the demo installed headless.
# Sourced with the script's BINARY SOURCE_DIR: sets bin, demo (the demo
# disk) and tmp (removed at exit).
bin="$(realpath "$1")"
demo="$(realpath "$2")/examples/demo"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Every entry below a prefix but our own journal: its path, kind, mode,
# modification time in nanoseconds, size, content hash and user.*
# extended attributes; the prefix's own date too.
snapshot() {
  python3 - "$1" <<'EOF'
import hashlib, os, sys
root = sys.argv[1]
def line(path, rel):
    st = os.lstat(path)
    xattrs = sorted((n, os.getxattr(path, n, follow_symlinks=False).hex())
                    for n in os.listxattr(path, follow_symlinks=False) if n.startswith("user."))
    digest = ""
    if os.path.isfile(path) and not os.path.islink(path):
        with open(path, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
    print(rel, oct(st.st_mode), st.st_mtime_ns, st.st_size if digest else "-", digest, xattrs)
line(root, ".")
for dirpath, dirs, files in os.walk(root):
    rel_dir = os.path.relpath(dirpath, root)
    if rel_dir == "." and ".infsetup" in dirs:
        dirs.remove(".infsetup")
    for name in sorted(dirs + files):
        path = os.path.join(dirpath, name)
        line(path, os.path.normpath(os.path.join(rel_dir, name)))
EOF
}

# A prefix as a person's Windows would have it before the install: WIN.INI
# with entries, a HIMEM.SYS the demo replaces, with DOS attributes and an
# old date.
make_prefix() {
  local p="$1"
  mkdir -p "$p/drive_c/WINDOWS/SYSTEM"
  printf '[windows]\r\nload=\r\nrun=CLOCK.EXE\r\n\r\n[Desktop]\r\nWallpaper=(None)\r\n' >"$p/drive_c/WINDOWS/WIN.INI"
  printf '[boot]\r\nshell=progman.exe\r\n' >"$p/drive_c/WINDOWS/SYSTEM.INI"
  printf 'an older HIMEM.SYS' >"$p/drive_c/WINDOWS/HIMEM.SYS"
  python3 -c 'import os,sys; os.setxattr(sys.argv[1], "user.dos.attrib", bytes([0x21]))' \
    "$p/drive_c/WINDOWS/HIMEM.SYS"
  touch -d '1992-04-06 03:10:00.123456789' "$p/drive_c/WINDOWS/HIMEM.SYS" "$p/drive_c/WINDOWS/WIN.INI"
  touch -d '1992-04-06 03:10:00' "$p/drive_c/WINDOWS" "$p/drive_c"
}

# same NAME PREFIX SNAPSHOT: the prefix is as the snapshot says.
same() {
  snapshot "$2" >"$tmp/now"
  diff "$3" "$tmp/now" >"$tmp/diff" || fail "$1: the prefix differs from before: $(head -6 "$tmp/diff")"
}

# install NAME PREFIX [OPTIONS...]: the demo, headless, status kept in $status.
install() {
  local name="$1" p="$2"
  shift 2
  "$bin" --ui headless --prefix "$p" "$@" "$demo" >"$tmp/$name.out" 2>&1
  status=$?
}

