#!/bin/sh
# Regenerates the LZH fixtures of this folder with the independent encoder
# tools/mklzh/mklzh (scripts/setup.sh installs what it needs). The member texts are simple patterns that the
# [dos] tests rebuild to compare against.
set -e
here=$(cd "$(dirname "$0")" && pwd)
mklzh=$(cd "$here/../../.." && pwd)/tools/mklzh/mklzh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
i=0; while [ $i -lt 40 ]; do printf 'Read me first.\r\n'; i=$((i + 1)); done > README.TXT
i=1; while [ $i -le 60 ]; do printf 'Note %d\r\n' $i; i=$((i + 1)); done > NOTES.TXT
printf '[setup]\r\nx=1\r\n' > SETUP.INI
# Three compressed members.
"$mklzh" "$here/lh1.lzh" -lh1- README.TXT NOTES.TXT SETUP.INI
# Two stored members.
"$mklzh" "$here/lh0.lzh" -lh0- SETUP.INI README.TXT
