#!/usr/bin/env bash
# Index building speed and memory beside bwa index: E. coli and a four-fold
# concatenation of it (chromosomes renamed), our modes 0 and 1. Each run is
# repeated and the fastest kept (the machine may be shared); peak memory is
# the maximum resident set of that run. The estimate is 12 bytes per stored
# entry plus one byte per genome base.
#   bench/index.sh [genome.fna.gz] [repeats]
set -euo pipefail
cd "$(dirname "$0")/.."
source_genome=${1:-../shared/data/ecoli_536.fna.gz}
repeats=${2:-3}
bin=build/dunmere-basic

need_packages=()
command -v bwa >/dev/null || need_packages+=(bwa)
[ -x /usr/bin/time ] || need_packages+=(time)
if [ ${#need_packages[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    apt-get install -y "${need_packages[@]}" >/dev/null
  else
    echo "Missing ${need_packages[*]}; run: sudo apt-get install -y ${need_packages[*]}" >&2
    exit 1
  fi
fi
[ -x "$bin" ] || ./scripts/build >/dev/null
[ -f "$source_genome" ] || { echo "No genome file: $source_genome" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gzip -dc "$source_genome" >"$work/x1.fa"
for copy in 1 2 3 4; do sed "s/^>\([^ ]*\)/>\1_copy$copy/" "$work/x1.fa"; done >"$work/x4.fa"

# Runs a command $repeats times; prints "seconds peak_kb" of the fastest run.
# The command's standard error is kept in $work/last.err.
measure() {
  local best_s="" best_kb=""
  for _ in $(seq "$repeats"); do
    /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>"$work/last.err"
    local wall kb s
    wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt")
    kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
    s=$(echo "$wall" | awk -F: '{ t = 0; for (i = 1; i <= NF; i++) t = t * 60 + $i; print t }')
    if [ -z "$best_s" ] || awk -v a="$s" -v b="$best_s" 'BEGIN { exit !(a < b) }'; then
      best_s=$s
      best_kb=$kb
    fi
  done
  echo "$best_s $best_kb"
}

declare -A wall peak estimate
for g in x1 x4; do
  bases=$(grep -v '^>' "$work/$g.fa" | tr -d '\n\r' | wc -c)
  for mode in 0 1; do
    read -r s kb < <(measure "$bin" index -I "$mode" "$work/$g.fa" 22 "$work/$g.m$mode.pidx")
    entries=$(sed -n 's/^Sorting list\.\.\. \([0-9]*\) entries$/\1/p' "$work/last.err")
    wall[$g.m$mode]=$s
    peak[$g.m$mode]=$kb
    estimate[$g.m$mode]=$(( (12 * entries + bases) / 1024 ))
  done
  mkdir -p "$work/bwa_$g"
  cp "$work/$g.fa" "$work/bwa_$g/ref.fa"
  read -r s kb < <(measure bwa index "$work/bwa_$g/ref.fa")
  wall[$g.bwa]=$s
  peak[$g.bwa]=$kb
done

ratio() { awk -v a="$1" -v b="$2" -v d="${3:-1}" 'BEGIN { if (b > 0) printf "%.*f", d, a / b; else print "-" }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

echo "Index build, k 22, best of $repeats runs ($(basename "$source_genome"); x4 = four renamed copies)"
printf "%-6s %-12s %9s %10s %12s %14s %12s\n" genome tool "wall s" "peak MB" "estimate MB" "peak/estimate" "bwa/ours"
for g in x1 x4; do
  for t in m0 m1 bwa; do
    name=$([ "$t" = bwa ] && echo "bwa index" || echo "ours -I ${t#m}")
    if [ "$t" = bwa ]; then
      printf "%-6s %-12s %9s %10s %12s %14s %12s\n" "$g" "$name" "${wall[$g.$t]}" "$(mb "${peak[$g.$t]}")" - - -
    else
      printf "%-6s %-12s %9s %10s %12s %14s %12s\n" "$g" "$name" "${wall[$g.$t]}" "$(mb "${peak[$g.$t]}")" \
        "$(mb "${estimate[$g.$t]}")" "$(ratio "${peak[$g.$t]}" "${estimate[$g.$t]}" 2)" \
        "$(ratio "${wall[$g.bwa]}" "${wall[$g.$t]}")"
    fi
  done
done
echo "Growth from x1 to x4 (4.0 is linear):"
for t in m0 m1 bwa; do
  printf "  %-10s time x%s  peak memory x%s\n" "$t" "$(ratio "${wall[x4.$t]}" "${wall[x1.$t]}")" \
    "$(ratio "${peak[x4.$t]}" "${peak[x1.$t]}")"
done
