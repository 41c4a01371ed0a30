#!/usr/bin/env bash
# Runs undone from their journals: the demo installed and uninstalled leaves
# the prefix as it was (contents, dates, modes, extended attributes), with
# and without answers, and a fresh prefix empty.
#   bash undo_demo.sh BINARY SOURCE_DIR
set -uo pipefail
source "$(dirname "$0")/lib/undo_lib.sh" "$@"

# --- install, then uninstall: the prefix as before -----------------------------------
for answers in defaults otherwise; do
  p="$tmp/$answers"
  make_prefix "$p"
  snapshot "$p" >"$tmp/$answers.before"
  opts=()
  [ "$answers" = otherwise ] && opts=(--answers "$demo/choose-otherwise.answers")
  install "$answers" "$p" "${opts[@]}"
  [ "$status" = 0 ] || fail "$answers: install status $status: $(tail -2 "$tmp/$answers.out")"
  "$bin" runs --prefix "$p" >"$tmp/runs" 2>&1 || fail "$answers: runs status $?"
  grep -qE "^ +1  [0-9-]+ [0-9:]+  finished +[1-9][0-9]*  $demo\$" "$tmp/runs" ||
    fail "$answers: runs lists: $(cat "$tmp/runs")"
  # A dry run of the uninstall changes nothing and tells what it would do.
  snapshot "$p" >"$tmp/installed"
  "$bin" uninstall --prefix "$p" --dry-run >"$tmp/dry" 2>&1 || fail "$answers: dry uninstall status $?"
  grep -q "^would restore C:\\\\WINDOWS\\\\WIN.INI" "$tmp/dry" || fail "$answers: dry run: $(head -3 "$tmp/dry")"
  same "$answers dry run" "$p" "$tmp/installed"
  "$bin" uninstall --prefix "$p" >"$tmp/undo" 2>&1 || fail "$answers: uninstall status $?: $(cat "$tmp/undo")"
  same "$answers" "$p" "$tmp/$answers.before"
  grep -q "finished, undone" <("$bin" runs --prefix "$p") || fail "$answers: the run is not marked undone"
  # Nothing is left to undo.
  "$bin" uninstall --prefix "$p" >/dev/null 2>&1
  [ $? = 1 ] || fail "$answers: a second uninstall did not say there was nothing to undo"
done

# --- usage errors: status 2 ------------------------------------------------------------
for args in "--bogus" "--prefix $tmp/defaults 99" "--prefix $tmp/nowhere" "--prefix $tmp/defaults --drive D"; do
  "$bin" uninstall $args >/dev/null 2>&1
  s=$?
  [ "$s" = 2 ] || fail "uninstall $args: status $s, not 2"
done

# --- a fresh prefix: its starting tree is the prefix's, and stays as it was made ----------
p="$tmp/fresh"
install fresh "$p"
[ "$status" = 0 ] || fail "fresh: install status $status"
"$bin" uninstall --prefix "$p" >"$tmp/fresh.undo" 2>&1 || fail "fresh: uninstall status $?: $(cat "$tmp/fresh.undo")"
left="$(cd "$p" && find . -mindepth 1 -path ./.infsetup -prune -o -printf '%y %s %p\n' | sort)"
want="$(printf '%s\n' 'd 0 ./drive_c' 'd 0 ./drive_c/WINDOWS' 'd 0 ./drive_c/WINDOWS/SYSTEM' \
  'f 0 ./drive_c/WINDOWS/SYSTEM.INI' 'f 0 ./drive_c/WINDOWS/WIN.INI')"
[ "$(echo "$left" | sed 's/^d [0-9]* /d 0 /')" = "$want" ] || fail "fresh: uninstall left $(echo $left)"

[ "$failures" = 0 ] || exit 1
echo "undo_demo: all passed"
