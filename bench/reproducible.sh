#!/usr/bin/env bash
# What the input order and --reproducible cost. On one index and one set of
# pairs it runs, in turn and ROUNDS times:
#   before  BASE (an older build, e.g. main before the change) as it is
#   default this build as it is
#   seeded  this build with --reproducible
# single-threaded (CPU per pair: the least user + sys over the rounds, less a
# run over LOAD_PAIRS pairs that stands for the index load) and at THREADS
# threads (pairs per wall-clock second, and per CPU-second, of the alignment
# alone as the run reports it). It checks that BASE and this build write the
# same bytes single-threaded, and that --reproducible writes the same records
# at 1 and at THREADS threads.
#
#   bench/reproducible.sh INDEX PAIRS_1.fq PAIRS_2.fq BASE/dunmere-basic build/dunmere-basic
#   ROUNDS=5 THREADS=8 bench/reproducible.sh ecoli.pidx p_1.fq p_2.fq old/dunmere-basic build/dunmere-basic
#
# Environment: ROUNDS (3), THREADS (8), LOAD_PAIRS (100), OPTS (more align
# options for every run, default "-i 550 -m 300"), OUT (scratch folder, a
# fresh temporary one by default, removed unless KEEP=1).
# Exit status: 0 the outputs agree, 1 they do not, 2 bad arguments or a failed run.
set -euo pipefail
if [ $# -ne 5 ]; then
  sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
index=$1 r1=$2 r2=$3 base=$4 cur=$5
ROUNDS=${ROUNDS:-3}
THREADS=${THREADS:-8}
LOAD_PAIRS=${LOAD_PAIRS:-100}
OPTS=${OPTS:-"-i 550 -m 300"}
for f in "$index" "$r1" "$r2"; do [ -f "$f" ] || { echo "not a file: $f" >&2; exit 2; }; done
for b in "$base" "$cur"; do [ -x "$b" ] || { echo "not an executable: $b" >&2; exit 2; }; done
[[ $ROUNDS =~ ^[1-9][0-9]*$ ]] || { echo "ROUNDS must be a positive number" >&2; exit 2; }
[[ $THREADS =~ ^[1-9][0-9]*$ ]] || { echo "THREADS must be a positive number" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 2; }
OUT=${OUT:-$(mktemp -d)}
mkdir -p "$OUT"
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$OUT"' EXIT

pairs=$(($(wc -l <"$r1") / 4))
head -n $((4 * LOAD_PAIRS)) "$r1" >"$OUT/load_1.fq"
head -n $((4 * LOAD_PAIRS)) "$r2" >"$OUT/load_2.fq"

names=(before default seeded)
bin_of() { [ "$1" = before ] && echo "$base" || echo "$cur"; }
opts_of() { [ "$1" = seeded ] && echo "--reproducible $OPTS" || echo "$OPTS"; }

# run NAME THREADS R1 R2 SAM -> "cpu_seconds align_seconds"
run() {
  # shellcheck disable=SC2046
  /usr/bin/time -f "%U %S" -o "$OUT/time" "$(bin_of "$1")" align "$index" -p "$2" $(opts_of "$1") -1 "$3" -2 "$4" \
    >"$5" 2>"$OUT/err" || { echo "failed: $1 at -p $2:" >&2; tail -3 "$OUT/err" >&2; exit 2; }
  local align
  align=$(sed -n 's/^Total alignment time: //p' "$OUT/err")
  awk -v a="$align" '{ printf "%.3f %.3f", $1 + $2, a }' "$OUT/time"
}

# A failed run ends the script: its exit in the command substitution is the
# assignment's status, which set -e acts on.
declare -A cpu load wall
for round in $(seq "$ROUNDS"); do
  for n in "${names[@]}"; do
    r=$(run "$n" 1 "$r1" "$r2" "$OUT/$n.p1.sam")
    cpu[$n]+=" ${r% *}"
    r=$(run "$n" 1 "$OUT/load_1.fq" "$OUT/load_2.fq" "$OUT/load.sam")
    load[$n]+=" ${r% *}"
    r=$(run "$n" "$THREADS" "$r1" "$r2" "$OUT/$n.pN.sam")
    wall[$n]+=" ${r#* }"
  done
done

least() { tr ' ' '\n' <<<"$1" | grep . | sort -g | head -1; }
printf "%-8s %12s %12s %14s %16s %16s\n" run cpu_s_p1 load_s net_us/pair "pairs/s -p $THREADS" "pairs/cpu-s -p 1"
for n in "${names[@]}"; do
  c=$(least "${cpu[$n]}") l=$(least "${load[$n]}") w=$(least "${wall[$n]}")
  awk -v n="$n" -v c="$c" -v l="$l" -v w="$w" -v p="$pairs" 'BEGIN {
    printf "%-8s %12.2f %12.2f %14.1f %16.0f %16.0f\n", n, c, l, 1e6 * (c - l) / p, p / w, p / (c - l) }'
  echo "   -p 1 cpu:${cpu[$n]} | load:${load[$n]} | -p $THREADS align s:${wall[$n]}"
done

status=0
if cmp -s "$OUT/before.p1.sam" "$OUT/default.p1.sam"; then
  echo "before and default, -p 1: identical"
else
  echo "before and default, -p 1: DIFFER"
  status=1
fi
if cmp -s <(grep -v '^@PG' "$OUT/seeded.p1.sam") <(grep -v '^@PG' "$OUT/seeded.pN.sam"); then
  echo "--reproducible, -p 1 and -p $THREADS: identical"
else
  echo "--reproducible, -p 1 and -p $THREADS: DIFFER"
  status=1
fi
if cmp -s <(grep -v '^@' "$OUT/default.pN.sam" | cut -f1 | uniq) <(grep -v '^@' "$OUT/default.p1.sam" | cut -f1 | uniq); then
  echo "default, -p $THREADS: records in input order"
else
  echo "default, -p $THREADS: records NOT in input order"
  status=1
fi
exit $status
