#!/usr/bin/env bash
# Writes the manual pages of infsetup into OUTDIR from the program's own
# --help (with help2man), compressed as Debian keeps them: infsetup.1.gz
# for the install command and the program, infsetup-COMMAND.1.gz for each
# other command.
#   make_man_pages.sh PROGRAM OUTDIR VERSION
set -euo pipefail
program=$1 out=$2 version=$3
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The commands, as the program's help names them.
commands=$("$program" --help | sed -n 's/^Commands: \([^.]*\)\..*/\1/p' | sed 's/ ([^)]*)//g; s/,//g')
[ -n "$commands" ] || { echo "make_man_pages.sh: the program's --help names no commands" >&2; exit 1; }
see_also="infsetup(1)"
for c in $commands; do [ "$c" = install ] || see_also+=", infsetup-$c(1)"; done
cat >"$work/common.h2m" <<TEXT
[FILES]
.TP
.I ~/.local/share/infsetup
The default installation prefix (\$XDG_DATA_HOME/infsetup when that is set): its
.I drive_c
is drive C:, its
.I .infsetup
folder keeps the journal of every run.
[SEE ALSO]
$see_also
.PP
The documentation in /usr/share/doc/infsetup (README.md and docs/), and the demo disk in
/usr/share/doc/infsetup/examples/demo.
TEXT
page() {  # NAME WORDS...: the page of the command the words run
  local name=$1
  shift
  local wrapper="$work/$name"
  printf '#!/bin/sh\nexec %q %s "$@"\n' "$program" "$*" >"$wrapper"
  chmod +x "$wrapper"
  local what
  what=$("$wrapper" --help | head -n 1 | sed 's/[.:]$//; s/: each finding.*//')
  help2man --no-info --no-discard-stderr --version-string="$version" --name="$what" \
    --include="$work/common.h2m" --output="$out/$name.1" "$wrapper"
  # help2man names the page after the wrapper's file name: keep its
  # title, but show the command as typed.
  sed -i "s/\\b$name\\b \\\\- /$name \\\\- /; s/^\\.TH \"\\?[A-Z-]*\"\\? /.TH \"${name^^}\" /" "$out/$name.1"
  gzip -9 -n -f "$out/$name.1"
}
page infsetup
for c in $commands; do
  [ "$c" = install ] && continue
  page "infsetup-$c" "$c"
done
