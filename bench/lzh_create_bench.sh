#!/bin/bash
# Archive creation benchmark: `infsetup lzh create` (-lh1-) against jLHA's
# -lh1- encoder (tools/mklzh/mklzh) on two corpora the machine has:
#   text:   the license texts of /usr/share/common-licenses (Apache-2.0,
#           Artistic, BSD, CC0-1.0, GFDL-1.2, GFDL-1.3, GPL-1, GPL-2, GPL-3,
#           LGPL-2, LGPL-2.1, LGPL-3, MPL-1.1, MPL-2.0; those present)
#   binary: the programs bash, find, gzip, ls and tar of /usr/bin
# one member per file. Prints the archive sizes of both and their ratio
# (goal: ours at most 3% larger), and the best of $RUNS (default 5)
# wall-clock encoding times of both, run in turn (goal: ours faster). Both
# archives are checked with `lhasa t`.
#   bench/lzh_create_bench.sh [INFSETUP] [WORKDIR]
# INFSETUP defaults to the release build in build-lzh-release (configured
# and built when missing, see bench/lib.sh); WORKDIR (default
# build-lzh-release/bench-create) holds the corpora and the archives.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
bin=$(bench_infsetup "${1:-}")
mklzh=$(bench_mklzh)
work=${2:-$bench_src/build-lzh-release/bench-create}
command -v lhasa >/dev/null || { echo "lhasa is not installed (apt-get install lhasa)" >&2; exit 2; }
rm -rf "$work"
mkdir -p "$work/text" "$work/binary"
work=$(realpath "$work")

# A DOS name from a file name: its letters and digits, upper case, eight at most.
dos_name() { printf '%s' "$1" | tr -cd 'A-Za-z0-9' | tr a-z A-Z | cut -c1-8; }
for f in Apache-2.0 Artistic BSD CC0-1.0 GFDL-1.2 GFDL-1.3 GPL-1 GPL-2 GPL-3 LGPL-2 LGPL-2.1 LGPL-3 \
  MPL-1.1 MPL-2.0; do
  [ -f "/usr/share/common-licenses/$f" ] && cp "/usr/share/common-licenses/$f" "$work/text/$(dos_name "$f").TXT"
done
for f in bash find gzip ls tar; do
  [ -f "/usr/bin/$f" ] && cp "/usr/bin/$f" "$work/binary/$(dos_name "$f").BIN"
done

for corpus in text binary; do
  dir=$work/$corpus
  files=$(cd "$dir" && ls | sort | tr '\n' ' ')
  [ -n "$files" ] || { echo "$corpus: no files found for the corpus" >&2; exit 2; }
  bytes=$(cd "$dir" && cat $files | wc -c)
  ours=$work/OURS-$corpus.LZH
  theirs=$work/JLHA-$corpus.LZH
  times=$(best_pair_ms "rm -f '$ours'" "'$bin' lzh create -q -C '$dir' '$ours' $files" \
    "rm -f '$theirs'" "cd '$dir' && '$mklzh' '$theirs' -lh1- $files")
  lhasa t "$ours" >/dev/null || { echo "$corpus: lhasa finds our archive damaged" >&2; exit 1; }
  lhasa t "$theirs" >/dev/null || { echo "$corpus: lhasa finds jLHA's archive damaged" >&2; exit 1; }
  size_ours=$(stat -c %s "$ours")
  size_theirs=$(stat -c %s "$theirs")
  read -r ms_ours ms_theirs <<<"$times"
  echo "$corpus: $(echo $files | wc -w) files, $bytes bytes"
  echo "  size  ours $size_ours  jLHA $size_theirs  ours / jLHA $(awk -v a="$size_ours" -v b="$size_theirs" \
    'BEGIN { printf "%.4f", a / b }')  (goal <= 1.03)"
  echo "  time  ours ${ms_ours} ms  jLHA ${ms_theirs} ms  ours / jLHA $(ratio "$ms_ours" "$ms_theirs")" \
    "(best of ${RUNS:-5}, wall clock; goal < 1)"
done
