#!/usr/bin/env bash
# CPU per pair of two or more builds of ours on the same index and pairs, for
# changes to the search that must not change its answers. The builds run in
# turn, ROUNDS times, single-threaded; each round also aligns LOAD_PAIRS
# pairs with every build to take the index load out ("net"). Reported: the
# least user + sys CPU of each build over the rounds (the least is the one
# the other work on a shared machine disturbed least), net microseconds per
# pair, and whether every build wrote the same bytes as the first.
#
#   bench/search_ab.sh INDEX PAIRS_1.fq PAIRS_2.fq OLD/dunmere-basic build/dunmere-basic
#   ROUNDS=5 OPTS="-i 550 -m 300" bench/search_ab.sh idx.pidx p_1.fq p_2.fq a/dunmere-basic b/dunmere-basic
#
# Environment: ROUNDS (3), LOAD_PAIRS (100), OPTS (align options besides
# -p 1 and the read files; default "-i 550 -m 300"), OUT (a scratch folder,
# default a fresh temporary one, removed at the end unless KEEP=1).
# Exit status: 0 all outputs identical, 1 some differ, 2 bad arguments.
set -euo pipefail
if [ $# -lt 4 ]; then
  sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
index=$1 r1=$2 r2=$3
shift 3
bins=("$@")
ROUNDS=${ROUNDS:-3}
LOAD_PAIRS=${LOAD_PAIRS:-100}
OPTS=${OPTS:-"-i 550 -m 300"}
for f in "$index" "$r1" "$r2"; do [ -f "$f" ] || { echo "not a file: $f" >&2; exit 2; }; done
for b in "${bins[@]}"; do [ -x "$b" ] || { echo "not an executable: $b" >&2; exit 2; }; done
[[ $ROUNDS =~ ^[1-9][0-9]*$ ]] || { echo "ROUNDS must be a positive number" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 2; }
OUT=${OUT:-$(mktemp -d)}
mkdir -p "$OUT"
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$OUT"' EXIT

pairs=$(($(wc -l <"$r1") / 4))
head -n $((4 * LOAD_PAIRS)) "$r1" >"$OUT/load_1.fq"
head -n $((4 * LOAD_PAIRS)) "$r2" >"$OUT/load_2.fq"

cpu_of() {  # cpu_of BIN R1 R2 SAM -> user + sys seconds
  # shellcheck disable=SC2086
  /usr/bin/time -f "%U %S" -o "$OUT/time" "$1" align "$index" -p 1 $OPTS -1 "$2" -2 "$3" >"$4" 2>"$OUT/err" ||
    { echo "failed: $1 (see below)" >&2; cat "$OUT/err" >&2; exit 2; }
  awk '{ printf "%.2f", $1 + $2 }' "$OUT/time"
}

declare -A full load
for round in $(seq "$ROUNDS"); do
  for i in "${!bins[@]}"; do
    full[$i]+=" $(cpu_of "${bins[$i]}" "$r1" "$r2" "$OUT/out.$i.sam")"
    load[$i]+=" $(cpu_of "${bins[$i]}" "$OUT/load_1.fq" "$OUT/load_2.fq" "$OUT/load.sam")"
  done
done

least() { tr ' ' '\n' <<<"$1" | grep . | sort -n | head -1; }
status=0
printf "%-40s %10s %10s %14s  %s\n" build cpu_s load_s net_us/pair output
for i in "${!bins[@]}"; do
  same=identical
  if [ "$i" != 0 ] && ! cmp -s "$OUT/out.0.sam" "$OUT/out.$i.sam"; then
    same="DIFFERS from ${bins[0]}"
    status=1
  fi
  [ "$i" = 0 ] && same="(reference)"
  f=$(least "${full[$i]}") l=$(least "${load[$i]}")
  printf "%-40s %10s %10s %14s  %s\n" "${bins[$i]}" "$f" "$l" \
    "$(awk -v f="$f" -v l="$l" -v n="$pairs" 'BEGIN { printf "%.1f", 1e6 * (f - l) / n }')" "$same"
  echo "   rounds:${full[$i]} | load:${load[$i]}"
done
exit $status
