#!/usr/bin/env bash
# Installs the packages the program needs and builds the release tree
# (build/, nothing else; JOBS=N sets the compile jobs), then installs the
# bundled demo disk (examples/demo) unattended into a fresh prefix,
# build/demo-prefix, and shows what it did (with the report of the run as
# a page, build/demo-prefix/report.html).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/setup.sh" --release

prefix="$here/build/demo-prefix"
rm -rf "$prefix"
mkdir -p "$prefix"
log="$prefix/transcript.jsonl"
screens="$prefix/screens"

program=("$here/build/infsetup")
disk="$here/examples/demo"

echo
echo "Installing the demo disk $disk into $prefix"
status=0
# The host's own lines on stdout say where the transcript and the
# screenshots are; they are told once, below.
"${program[@]}" --ui headless --prefix "$prefix" --log "$log" --screenshots "$screens" "$disk" >/dev/null || status=$?
echo
echo "Exit status: $status"
echo "Installed (drive C: is $prefix/drive_c):"
(cd "$prefix/drive_c" && find . -mindepth 1 | sort | sed 's|^\./|  C:\\|; s|/|\\|g')
if [ -x "$here/build/infsetup" ] && [ -f "$prefix/drive_c/WINDOWS/PROGMAN.INI" ]; then
  echo
  "$here/build/infsetup" groups --prefix "$prefix" || true
fi
if [ -x "$here/build/infsetup" ] && "$here/build/infsetup" report --html "$prefix/report.html" "$log" >/dev/null; then
  echo
  echo "Report (open in a browser): $prefix/report.html"
fi
echo
echo "Transcript:  $log"
echo "Screenshots: $screens"
exit "$status"
