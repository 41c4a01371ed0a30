# Sourced by the end-to-end scripts that need a display server of their own.
# start_xvfb FIRST LAST GEOMETRY: starts Xvfb on the first free display
# number from FIRST to LAST with a screen of GEOMETRY (e.g. 1024x768x24),
# sets xvfb_pid and DISPLAY, and waits until it answers. Needs `fail` and
# `tmp` from the caller.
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
