#!/usr/bin/env bash
# Every #include "FOLDER/..." of a source folder names its own folder or one
# below it: a header of a layer above (even one of constants alone) is
# refused here, as a call into one is refused at link time.
#   bash includes.sh SOURCE_DIR
set -uo pipefail
src="$1/src"
# Each folder and the folders it may include.
declare -A allowed=(
  [platform]="platform"
  [programs]="programs platform"
  [lzh]="lzh platform"
  [run]="run resources lzh platform"
  [resources]="resources run platform"
  [script]="script run lzh platform"
  [ui]="ui script run resources lzh platform"
  [actions]="actions ui script run resources lzh platform"
  [shell]="shell actions ui script run resources lzh platform"
  [check]="check script run resources lzh programs platform"
  [host]="host check shell actions ui script run resources lzh programs platform"
)
failures=0
for folder in "$src"/*/; do
  name="$(basename "$folder")"
  if [ -z "${allowed[$name]+x}" ]; then
    echo "FAIL: src/$name is in no layer (add it to tests/layers/includes.sh)"
    failures=$((failures + 1))
    continue
  fi
  while IFS= read -r hit; do
    file="${hit%%:*}"
    target="$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$hit")"
    case " ${allowed[$name]} " in
      *" $target "*) ;;
      *)
        echo "FAIL: ${file#"$1"/} includes a header of $target/, above src/$name/"
        failures=$((failures + 1))
        ;;
    esac
  done < <(grep -rEn '^[[:space:]]*#[[:space:]]*include "[^/"]+/' "$folder" || true)
done
[ "$failures" -eq 0 ] && echo "layers: every include goes down" || exit 1
