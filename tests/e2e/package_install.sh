#!/usr/bin/env bash
# The program as a user installs it: the Debian package made from the
# release tree (build/, or INFSETUP_RELEASE_TREE), checked by lintian,
# its dependencies resolved by apt, unpacked into a scratch root and run
# from there: --version, every manual page, the completions against the
# options the program has, the demo disk it ships installed headless, and
# an archive disk read through the module it installs.
#   package_install.sh PROGRAM SOURCE_DIR   (PROGRAM is unused: the package's own is run)
set -euo pipefail
source_dir=$2
tree=${INFSETUP_RELEASE_TREE:-$source_dir/build}
if [ ! -f "$tree/build.ninja" ] || [ ! -f "$tree/CPackConfig.cmake" ]; then
  echo "no release tree at $tree (scripts/setup.sh --tests makes it): skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake --build "$tree" >"$work/build.log" 2>&1 || {
  cat "$work/build.log"
  fail "the release tree does not build"
}
(cd "$work" && cpack -G DEB --config "$tree/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log"
  fail "cpack made no package"
}
deb=$(ls "$work"/out/infsetup_*.deb)
echo "package: $(basename "$deb")"

if command -v lintian >/dev/null; then
  lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
  if grep -q '^E:' "$work/lintian.log"; then
    cat "$work/lintian.log"
    fail "lintian reports errors"
  fi
  grep -q '^[EW]:' "$work/lintian.log" && sed -n '/^[EW]:/p' "$work/lintian.log"
fi
# Every dependency the package declares can be had (as apt would install it).
apt-get install -s "$deb" >"$work/apt.log" 2>&1 || {
  cat "$work/apt.log"
  fail "apt cannot install the package's dependencies"
}

root=$work/root
dpkg-deb -x "$deb" "$root"
program=$root/usr/bin/infsetup
[ -x "$program" ] || fail "no usr/bin/infsetup in the package"
commit=$(git -C "$source_dir" rev-parse --short=12 HEAD 2>/dev/null || echo unknown)
version=$("$program" --version)
echo "$version"
[[ "$version" == "infsetup "*" (commit $commit"* ]] || fail "--version does not name the commit $commit: $version"

# Every manual page reads, and there is one for every command the program has.
commands=$("$program" --help | sed -n 's/^Commands: \([^.]*\)\..*/\1/p' | sed 's/ ([^)]*)//g; s/,//g')
pages=("$root"/usr/share/man/man1/*.1.gz)
[ -f "${pages[0]}" ] || fail "no manual pages"
for c in $commands; do
  page=$root/usr/share/man/man1/infsetup-$c.1.gz
  [ "$c" = install ] && page=$root/usr/share/man/man1/infsetup.1.gz
  [ -f "$page" ] || fail "no manual page for the command $c"
done
for page in "${pages[@]}"; do
  text=$(MANWIDTH=80 man -l "$page" 2>&1) || fail "man -l $(basename "$page") failed: $text"
  grep -q '^NAME' <<<"$text" || fail "$(basename "$page") has no NAME section"
done
# The install command's page lists every option of its --help.
install_page=$(MANWIDTH=200 man -l "$root/usr/share/man/man1/infsetup.1.gz" 2>/dev/null)
for option in $("$program" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  grep -q -- "$option" <<<"$install_page" || fail "infsetup(1) does not list $option"
done

# The bash completion offers each command's options, and the values of an
# option with a fixed set of them.
completion=$root/usr/share/bash-completion/completions/infsetup
[ -f "$completion" ] || fail "no bash completion"
[ -f "$root/usr/share/zsh/vendor-completions/_infsetup" ] || fail "no zsh completion"
complete_words() { # WORD...: what completing after WORDS (the last one being typed) offers
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _infsetup; printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$completion" "$@"
}
for c in "" $commands; do
  [ "$c" = install ] && continue
  words=(infsetup)
  [ -n "$c" ] && words+=("$c")
  offered=$(complete_words "${words[@]}" --)
  help_words=("${words[@]:1}")
  for option in $("$program" "${help_words[@]}" --help | sed -n '/^Options:/,/^$/p' | grep -o -- '--[A-Za-z][A-Za-z-]*' | sort -u); do
    grep -qx -- "$option" <<<"$offered" || fail "completing '${words[*]} --' does not offer $option"
  done
done
ui_values=$("$program" --help | sed -n 's/^ *--ui [A-Z]*:{\([^}]*\)}.*/\1/p' | tr ',' '\n' | sort | tr '\n' ' ')
[ -n "$ui_values" ] && [ "$(complete_words infsetup --ui '' | sort | tr '\n' ' ')" = "$ui_values" ] ||
  fail "completing --ui does not offer its values ($ui_values)"
complete_words infsetup ch | grep -qx check || fail "completing 'infsetup ch' does not offer check"
complete_words infsetup lzh '' | grep -qx extract || fail "completing 'infsetup lzh' does not offer extract"

# The demo disk the package ships, installed headless from the installed files.
demo=$root/usr/share/doc/infsetup/examples/demo
[ -f "$demo/install.inf" ] || fail "no demo disk in the package"
"$program" --ui headless --prefix "$work/prefix" --log "$work/run.jsonl" "$demo" >"$work/run.out" 2>&1 || {
  cat "$work/run.out"
  fail "the installed program did not install the demo"
}
[ -f "$work/prefix/drive_c/DEMO/DEMO.TXT" ] || fail "the demo's C:\\DEMO\\DEMO.TXT is missing"
grep -q '"event":"exit"' "$work/run.jsonl" || fail "the transcript has no exit event"

# An archive disk is read through the archive module the package installs
# (found relative to the program, not through the build tree).
(cd "$demo/.." && python3 -c 'import shutil,sys; shutil.make_archive(sys.argv[1], "zip", "demo")' "$work/demo") ||
  fail "cannot zip the demo"
LD_DEBUG=libs "$program" dir "$work/demo.zip" >"$work/dir.out" 2>"$work/dir.err" || {
  cat "$work/dir.out" "$work/dir.err"
  fail "the installed program cannot read an archive disk"
}
grep -q "calling init: $root/usr/bin/../lib/.*infsetup/infsetup-archive.so" "$work/dir.err" ||
  fail "the archive module was not loaded from the package: $(grep -o 'calling init: .*infsetup-archive.so' "$work/dir.err")"
grep -qE '^INSTALL +INF' "$work/dir.out" || fail "dir of the zipped demo does not list INSTALL.INF"
echo "package checked"
