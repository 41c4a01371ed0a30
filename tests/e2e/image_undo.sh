#!/usr/bin/env bash
# The demo installed into a hard-disk image and uninstalled from it: the
# volume holds again what it held (names, sizes, dates, attributes and
# contents as mtools lists them) and fsck.fat finds it clean. A file changed
# on the image after the install is kept and told; an uninstall without the
# image given says which drive it needs and keeps its entries.
#   bash image_undo.sh BINARY SOURCE_DIR
set -uo pipefail
source "$(dirname "$0")/lib/image_lib.sh"
image_test_start "$1" "$2"

# listing IMAGE: every entry of the volume with its size, date and
# attributes, then every file's hash.
listing() {
  mdir -/ -a -i "$1@@$offset" ::/ 2>&1 | grep -v "bytes free"
  rm -rf "$tmp/out"
  mkdir "$tmp/out"
  mcopy -s -n -i "$1@@$offset" ::/ "$tmp/out/" 2>/dev/null
  (cd "$tmp/out" && find . -type f -print0 | sort -z | xargs -0r sha256sum)
  mattrib -/ -i "$1@@$offset" ::/ 2>&1
}

clean() {
  dd if="$1" of="$tmp/part" bs=512 skip=$start count=$sectors status=none
  fsck.fat -n "$tmp/part" >"$tmp/fsck.out" 2>&1 || fail "$1: fsck.fat: $(tail -3 "$tmp/fsck.out")"
}

install() {
  "$bin" --ui headless --prefix "$1" --log "$tmp/log.jsonl" --drive "C=$2" "$demo" >"$tmp/install.out" 2>&1 ||
    fail "install into $2: exit status $? ($(tail -2 "$tmp/install.out"))"
}

# --- install, then uninstall with the image given: the volume as before -------------
img="$tmp/win.img"
make_disk "$img"
listing "$img" >"$tmp/before"
install "$tmp/p1" "$img"
listing "$img" >"$tmp/installed"
cmp -s "$tmp/before" "$tmp/installed" && fail "the install changed nothing on the image"
# Without the image, the drive's entries are kept and the drive is named
# (the run is then undone again with the image given).
"$bin" uninstall --prefix "$tmp/p1" >"$tmp/undo0" 2>&1
s=$?
[ "$s" = 1 ] || fail "uninstall without the image: status $s, not 1"
[ "$(grep -c "drive C: .*--drive C=IMAGE" "$tmp/undo0")" = 1 ] || fail "uninstall without the image said: $(cat "$tmp/undo0")"
listing "$img" >"$tmp/still"
cmp -s "$tmp/installed" "$tmp/still" || fail "uninstall without the image changed it"
"$bin" uninstall --prefix "$tmp/p1" --drive "C=$img" --force 1 >"$tmp/undo1" 2>&1 ||
  fail "uninstall: status $?: $(cat "$tmp/undo1")"
listing "$img" >"$tmp/after"
diff "$tmp/before" "$tmp/after" >"$tmp/diff" || fail "the volume differs after the uninstall: $(head -20 "$tmp/diff")"
clean "$img"
[ -e "$img.infsetup-journal" ] && fail "the image's commit journal was left"

# --- a file changed on the image after the install is kept and told ------------------
img2="$tmp/win2.img"
make_disk "$img2"
install "$tmp/p2" "$img2"
echo "changed by hand" >"$tmp/hand"
mcopy -o -i "$img2@@$offset" "$tmp/hand" ::/WINDOWS/WIN.INI || fail "mcopy over WIN.INI failed"
"$bin" uninstall --prefix "$tmp/p2" --drive "C=$img2" >"$tmp/undo2" 2>&1
s=$?
[ "$s" = 1 ] || fail "uninstall of a changed image: status $s, not 1"
grep -q 'kept C:\\WINDOWS\\WIN.INI: changed since the install' "$tmp/undo2" || fail "the changed file was not told: $(cat "$tmp/undo2")"
[ "$(mtype -i "$img2@@$offset" ::/WINDOWS/WIN.INI)" = "changed by hand" ] || fail "the changed file was not kept"
clean "$img2"

# --- a commit killed at each of its points: once finished, uninstall takes it back ----
# (finished by infsetup fsck, or by the uninstall's own opening of the image)
make_disk "$tmp/k0.img"
listing "$tmp/k0.img" >"$tmp/k0.before"
n=1
finished=0
while [ $n -lt 1000 ]; do
  cp "$tmp/k0.img" "$tmp/k.img"
  rm -rf "$tmp/pk"
  { INFSETUP_KILL_AT_COMMIT_POINT=$n "$bin" --ui headless --prefix "$tmp/pk" --drive "C=$tmp/k.img" "$demo" \
    >"$tmp/k.out" 2>&1; } 2>/dev/null
  status=$?
  if [ $((n % 2)) = 0 ]; then
    "$bin" fsck "$tmp/k.img" >"$tmp/k.fsck" 2>&1 || fail "killed at $n: infsetup fsck: $(cat "$tmp/k.fsck")"
  fi
  "$bin" uninstall --prefix "$tmp/pk" --drive "C=$tmp/k.img" >"$tmp/k.undo" 2>&1 ||
    fail "killed at $n: uninstall: status $?: $(cat "$tmp/k.undo")"
  listing "$tmp/k.img" >"$tmp/k.after"
  diff "$tmp/k0.before" "$tmp/k.after" >"$tmp/k.diff" ||
    fail "killed at $n: the volume differs after the uninstall: $(head -5 "$tmp/k.diff"; cat "$tmp/k.undo")"
  clean "$tmp/k.img"
  if [ $status -ne 137 ]; then
    finished=1
    break
  fi
  n=$((n + 1))
done
[ $finished = 1 ] || fail "no run got past the last kill point"

[ "$failures" = 0 ] || exit 1
echo "image_undo: all passed"
