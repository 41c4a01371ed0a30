#!/usr/bin/env bash
# Sets everything up, then installs the bundled demo disk (examples/demo)
# unattended into a fresh prefix, build/demo-prefix, and shows what it did
# (with the report of the run as a page, build/demo-prefix/report.html).
# Until the installer is built in, it runs the machine demo instead.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/setup.sh"

prefix="$here/build/demo-prefix"
rm -rf "$prefix"
mkdir -p "$prefix"
log="$prefix/transcript.jsonl"
screens="$prefix/screens"

if [ -d "$here/examples/demo" ] && [ -f "$here/src/shell/installer.h" ]; then
  program=("$here/build/infsetup")
  disk="$here/examples/demo"
  what="the demo disk $disk"
else
  program=("$here/build/tools/machine-demo/machine-demo")
  disk="$prefix/disk"
  mkdir -p "$disk"
  what="the machine demo (the installer is not built in yet)"
fi

echo "Installing $what into $prefix"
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
