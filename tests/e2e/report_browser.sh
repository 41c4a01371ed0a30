#!/usr/bin/env bash
# The report of the demo install in a real browser: headless Chromium loads
# the page `infsetup report --html` wrote, offline. From the DOM it dumps:
# a thumbnail in the timeline for every screenshot of the run, the file
# table with the files the run wrote, the INI diff with WIN.INI's new
# entry, the group's items with icons; each screen with the texts its
# picture shows (the message window's lines, the Quit button); the sizes
# the INI files have after the run; the summary's figures. From its
# screenshots: the pictures
# are drawn (the machine's blue desktop fills part of the page) and a
# thumbnail opens full size.
# Exits 77 (skipped) when Chromium is not installed.
#   bash report_browser.sh BINARY SOURCE_DIR
set -uo pipefail
browser=""
for name in chromium chromium-browser; do
  command -v "$name" >/dev/null && browser="$(command -v "$name")" && break
done
if [ -z "$browser" ]; then
  echo "skipped: chromium is not installed"
  exit 77
fi
bin="$(realpath "$1")"
demo="$2/examples/demo"
for tool in python3 convert; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
done
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

mkdir -p "$tmp/prefix"
"$bin" --ui headless --prefix "$tmp/prefix" --log "$tmp/prefix/log.jsonl" --screenshots "$tmp/shots" "$demo" \
  >"$tmp/run.out" 2>&1 || fail "the demo install: status $? ($(tail -2 "$tmp/run.out"))"
"$bin" report --html "$tmp/report.html" "$tmp/prefix/log.jsonl" >"$tmp/report.txt" 2>"$tmp/report.err" ||
  fail "report: status $? ($(cat "$tmp/report.err"))"
shots="$(grep -c '"event":"screenshot"' "$tmp/prefix/log.jsonl")"
[ "$shots" -gt 5 ] || fail "the run recorded $shots screenshots"

# A browser of its own: a new profile, nothing from the network, no sandbox
# only where it cannot have one (as root).
chrome() {
  local profile
  profile="$(mktemp -d "$tmp/profile.XXXXXX")"
  local args=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
    --disable-component-update --disable-sync --user-data-dir="$profile")
  [ "$(id -u)" -eq 0 ] && args+=(--no-sandbox)
  timeout 60 "$browser" "${args[@]}" "$@" 2>>"$tmp/chromium.err"
}
page="file://$tmp/report.html"
# The whole page (its DOM and a picture of it), then the page with the
# fifth screen's thumbnail opened.
chrome --window-size=1400,4800 --screenshot="$tmp/page.png" --dump-dom "$page" >"$tmp/dom.html" ||
  fail "chromium: status $?"
chrome --window-size=1000,800 --screenshot="$tmp/open.png" "$page#shot-5" >/dev/null ||
  fail "chromium, a picture opened: status $?"
[ -s "$tmp/dom.html" ] && [ -s "$tmp/page.png" ] && [ -s "$tmp/open.png" ] ||
  fail "chromium wrote no DOM or no screenshot ($(tail -3 "$tmp/chromium.err"))"

python3 - "$tmp/dom.html" "$shots" <<'EOF' || exit 1
import sys
from html.parser import HTMLParser

class Page(HTMLParser):
    def __init__(self):
        super().__init__()
        self.stack = []
        self.thumbs = 0
        self.icons = 0
        self.cells = []
        self.diff = ""
        self.scripts = 0
        self.external = []
        self.screens = {}  # screen-N: all its text
        self.rows = []     # the file table's rows, their cells
        self.figures = ""
        self.text = ""
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        ids = [x.get("id") for _, x in self.stack]
        classes = " ".join(x.get("class", "") for _, x in self.stack)
        if tag == "script":
            self.scripts += 1
        src = a.get("src") or a.get("href") or ""
        if src and not (src.startswith("data:") or src.startswith("#")):
            self.external.append(src)
        if tag == "img" and "timeline" in ids and "shot" in classes and a.get("src", "").startswith("data:image/png;base64,"):
            self.thumbs += 1
        if tag == "img" and "groups" in ids and a.get("src", "").startswith("data:image/png;base64,"):
            self.icons += 1
        if tag == "tr" and "file-table" in ids:
            self.rows.append([])
        if tag not in ("img", "meta", "br"):
            self.stack.append((tag, a))
    def handle_endtag(self, tag):
        while self.stack:
            t, _ = self.stack.pop()
            if t == tag:
                break
    def handle_data(self, data):
        ids = [x.get("id") for _, x in self.stack]
        classes = " ".join(x.get("class", "") for _, x in self.stack)
        if "file-table" in ids and self.stack and self.stack[-1][0] == "td":
            self.cells.append(data)
            if self.rows:
                self.rows[-1].append(data)
        screen = [i for i in ids if i and i.startswith("screen-")]
        if screen:
            self.screens[screen[0]] = self.screens.get(screen[0], "") + "\n" + data
        if "figures" in classes and not self.figures:
            self.figures = data
        self.text += data
        if "ini-diff" in classes:
            self.diff += data

p = Page()
p.feed(open(sys.argv[1], encoding="utf-8").read())
shots = int(sys.argv[2])
problems = []
if p.thumbs != shots:
    problems.append(f"{p.thumbs} thumbnails in the timeline for {shots} screenshots")
for name in ("C:\\DEMO\\DEMO.TXT", "C:\\DEMO\\DOCS\\MANUAL.TXT", "C:\\WINDOWS\\DEMOAPPL.GRP"):
    if name not in p.cells:
        problems.append(f"the file table lacks {name}")
if "1849" not in p.cells:
    problems.append("the file table lacks MANUAL.TXT's size")
if "+load=C:\\WINDOWS\\README.EXE" not in p.diff or "-OldOption=1" not in p.diff:
    problems.append("the INI diff lacks WIN.INI's load= or SETTINGS.INI's OldOption: " + p.diff[:200])
def screen(shot):
    return next((t for t in p.screens.values() if shot in t), "")
for shot, texts in (("-Welcome_to_the_Demo_Application_setup.png",
                     ["This disk shows the screens an install.inf can bring up.", "Setup was started from drive A:"]),
                    ("-Checking_your_system.png", ["Windows directory: C:\\WINDOWS"]),
                    ("-Language_English.png", ["The Demo Application in C:\\DEMO will speak English."]),
                    ("-Quit.png", ["Quit"])):
    for text in texts:
        if "\n" + text + "\n" not in screen(shot) + "\n":
            problems.append(f"the screen of {shot} lacks {text!r}: {screen(shot)!r}")
rows = {r[0]: r[1:] for r in p.rows if r}
for name, size in (("C:\\WINDOWS\\WIN.INI", "88"), ("C:\\DEMO\\SETTINGS.INI", "66")):
    row = rows.get(name, [])
    if not row or row[0] != size or "rewritten" not in " ".join(row[1:]):
        problems.append(f"{name}: {row}, not its size after the run ({size}) with its rewrites apart")
if "1 program started" not in p.figures:
    problems.append("the figures are not the summary line's: " + p.figures)
if "deletegroup" in p.text:
    problems.append("the page lists the deletion of the group before it was built")
if p.icons != 2:
    problems.append(f"{p.icons} item icons, not 2")
if p.scripts or p.external:
    problems.append(f"{p.scripts} scripts, outside references {p.external[:3]}")
for problem in problems:
    print("FAIL:", problem)
sys.exit(1 if problems else 0)
EOF

# On the picture of the page: the thumbnails drawn (the machine's desktop
# blue, 0000FF), the header of the file table, the INI diff's added and
# removed lines. With the fifth screen opened: the picture in the middle of
# the window over the darkened page.
convert "$tmp/page.png" -format %c histogram:info:- >"$tmp/colours" || fail "cannot read the page's picture"
# count HEX: how many pixels of the page's picture have that colour.
count() { awk -v c="#$1" 'toupper($3) == toupper(c) { sub(":", "", $1); n += $1 } END { print n + 0 }' "$tmp/colours"; }
pixel() { convert "$1" -format "%[pixel:p{$2}]" info:; }
problems=""
[ "$(count 0000FF)" -gt 100000 ] || problems+=" no thumbnails drawn;"
[ "$(count DDE4F0)" -gt 1000 ] || problems+=" no file table drawn;"
[ "$(count EEFFEE)" -gt 1000 ] || problems+=" no added INI lines drawn;"
[ "$(count FFEEEE)" -gt 1000 ] || problems+=" no removed INI lines drawn;"
centre="$(pixel "$tmp/open.png" 500,400)"
corner="$(pixel "$tmp/open.png" 4,790)"
[ "$centre" = "srgb(0,0,255)" ] || problems+=" the opened picture is not in the middle ($centre);"
case "$corner" in "srgb(38,38,38)" | "srgb(39,39,39)" | "srgb(37,37,37)") ;;
  *) problems+=" the page behind the opened picture is not darkened ($corner);" ;; esac
[ -z "$problems" ] || fail "$problems"
echo "report in chromium: $shots thumbnails, the file table, the INI diff, icons; a picture opens full size"
