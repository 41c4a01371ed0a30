# Sourced by the end-to-end scripts that need a display server of their own.
# display_test TOOL...: what such a script does first. When one of the tools
# is not installed it says so and ends the script with status 0; else it
# makes the temporary directory `tmp`, defines `fail` (one FAIL line, then
# status 1), and at exit ends the program the script keeps in `run_pid`
# (when set), then Xvfb, and removes `tmp`.
display_test() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "skipped: $tool is not installed"
      exit 0
    fi
  done
  tmp="$(mktemp -d)"
  xvfb_pid=""
  run_pid=""
  trap display_test_cleanup EXIT
}
display_test_cleanup() {
  [ -n "$run_pid" ] && kill "$run_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$tmp"
}
fail() {
  echo "FAIL: $*"
  exit 1
}

# start_xvfb FIRST LAST GEOMETRY: starts Xvfb on the first free display
# number from FIRST to LAST with a screen of GEOMETRY (e.g. 1024x768x24),
# sets xvfb_pid and DISPLAY, and waits until it answers. Comes after
# display_test.
start_xvfb() {
  local first="$1" last="$2" geometry="$3" display="" n
  for n in $(seq "$first" "$last"); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
      display=":$n"
      break
    fi
  done
  [ -n "$display" ] || fail "no free display number"
  Xvfb "$display" -screen 0 "$geometry" -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
  xvfb_pid=$!
  export DISPLAY="$display"
  unset WAYLAND_DISPLAY
  for _ in $(seq 100); do
    xdotool getdisplaygeometry >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"
}
