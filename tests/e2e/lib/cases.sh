# Sourced by the end-to-end scripts that check many cases and go on past a
# failed one. Makes the temporary directory `tmp`; at exit kills the
# processes the script keeps in `pids` and removes `tmp`. fail MESSAGE
# prints one FAIL line and counts it in `failures`.
tmp="$(mktemp -d)"
pids=()
cases_cleanup() {
  local p
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
  rm -rf "$tmp"
}
trap cases_cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
