#!/usr/bin/env bash
# align at several thread counts and batch sizes, through the command line, in
# every output form (SAM, --all_hits, --novo, the hybrid side files):
#  - with --reproducible, -p 1, -p 3 and -p 8 at any batch size write the same
#    bytes (the @PG line names the options and is left out), and the input cut
#    into three parts, each aligned on its own, gives the same records;
#  - without it, the records and the side files follow the input order.
# The reads are pairs chosen for the mate rescues over a reference with
# diverged repeats, so that ties and sampled seeds make the random draws count:
# the first 150 of them (two default runs at -p 1 and -p 8 differ in 17
# single-end records and 30 paired ones), which the sanitizer builds align in
# time.
# Usage: align_reproducible.sh <dunmere-basic> <scratch-dir>
set -euo pipefail
bin=$(realpath "$1")
scratch=$2
here=$(cd "$(dirname "$0")/../golden" && pwd)
rm -rf "$scratch" && mkdir -p "$scratch"
cp "$here/rescue_ref.fa" "$here/rescue_1.fq" "$here/rescue_2.fq" "$scratch/"
cd "$scratch"
failed=0
fail() {
  echo "== $*"
  failed=1
}

"$bin" index -I 1 rescue_ref.fa 16 ref.pidx >index.log 2>&1 || { cat index.log; exit 1; }

# name|options (the hybrid forms take their output folder's name as -y prefix)
forms=(
  "single|-1 R1"
  "single_all_hits|-1 R1 --all_hits -n 3"
  "single_novo|-1 R1 --novo"
  "single_hybrid|-1 R1 -y side"
  "pair|-1 R1 -2 R2"
  "pair_hybrid|-1 R1 -2 R2 -y side"
)
settings=("-p 1" "-p 3 --batch_size 5" "-p 8 --batch_size 1" "-p 8")

# Runs one form in folder $1 on the reads $2 (and mates $3) with further options.
align_in() {
  local dir=$1 r1=$2 r2=$3 opts=$4
  shift 4
  mkdir -p "$dir"
  opts=${opts//R1/$r1}
  opts=${opts//R2/$r2}
  # shellcheck disable=SC2086
  (cd "$dir" && "$bin" align ../ref.pidx $opts "$@" >out.sam 2>log) ||
    { fail "align $opts $* failed:"; cat "$dir/log"; return 1; }
  grep -v '^@PG' "$dir/out.sam" >"$dir/kept.sam" || true
  grep -v '^@' "$dir/out.sam" >"$dir/records.sam" || true
}

# Record names of a SAM or Novoalign-style file, one per read or pair, in order.
names_of_records() { cut -f1 "$1" | uniq; }
# Names of a FASTQ file in order (up to the first blank or "/", as align keeps them).
names_of_fastq() { awk 'NR % 4 == 1 { sub(/^@/, ""); sub(/[ \t\/].*/, ""); print }' "$1"; }

# Whether the names in $2, none twice, come in the order of the names in $1.
in_input_order() {
  awk 'NR == FNR { at[$0] = FNR; next } !($0 in at) || at[$0] <= last { bad = 1 } { last = at[$0] } END { exit bad }' \
    "$1" "$2"
}

# The input, and the input cut into three parts of uneven size (whole records).
stem=first
head -n 600 rescue_1.fq >${stem}_1.fq
head -n 600 rescue_2.fq >${stem}_2.fq
for mate in 1 2; do
  awk -v stem="$stem.part" -v mate=$mate '{ r = int((NR - 1) / 4); p = r < 46 ? 0 : r < 109 ? 1 : 2; print > (stem p "_" mate ".fq") }' \
    "${stem}_$mate.fq"
done
names_of_fastq ${stem}_1.fq >"$stem.names"

for form in "${forms[@]}"; do
  name=${form%%|*}
  opts=${form#*|}
  # Every setting against the first, byte for byte.
  first=""
  for s in "${settings[@]}"; do
    dir="$name.${s// /}"
    align_in "$dir" "../${stem}_1.fq" "../${stem}_2.fq" "$opts --reproducible $s" || continue
    if [ -z "$first" ]; then
      first=$dir
      [ -s "$first/records.sam" ] || [ -s "$first/side.fq" ] || fail "$name wrote nothing"
      continue
    fi
    cmp -s "$first/kept.sam" "$dir/kept.sam" || { fail "$name --reproducible: $s differs from ${settings[0]}:"; diff "$first/kept.sam" "$dir/kept.sam" | head -6 || true; }
    for side in side.fq side_1.fq side_2.fq; do
      [ -f "$first/$side" ] || continue
      cmp -s "$first/$side" "$dir/$side" || fail "$name --reproducible: $side of $s differs from ${settings[0]}"
    done
  done
  [ -n "$first" ] || continue

  # The parts, each on its own, give the records of the whole input.
  : >"$name.parts.sam"
  for p in 0 1 2; do
    align_in "$name.part$p" "../$stem.part${p}_1.fq" "../$stem.part${p}_2.fq" "$opts --reproducible -p 2" || continue
    cat "$name.part$p/records.sam" >>"$name.parts.sam"
    for side in side.fq side_1.fq side_2.fq; do
      [ -f "$name.part$p/$side" ] && cat "$name.part$p/$side" >>"$name.parts.$side"
    done
  done
  cmp -s "$first/records.sam" "$name.parts.sam" || { fail "$name --reproducible: the three parts differ from the whole:"; diff "$first/records.sam" "$name.parts.sam" | head -6 || true; }
  for side in side.fq side_1.fq side_2.fq; do
    [ -f "$first/$side" ] || continue
    cmp -s "$first/$side" "$name.parts.$side" || fail "$name --reproducible: $side of the three parts differs from the whole"
  done

  # Without the option: input order at eight threads taking two reads at a
  # time. A hybrid run sends some reads to its side files instead, so there
  # the records, and each side file, hold the input's names in its order.
  dir="$name.default"
  align_in "$dir" "../${stem}_1.fq" "../${stem}_2.fq" "$opts -p 8 --batch_size 2" || continue
  names_of_records "$dir/records.sam" >"$dir/names"
  if [[ $name != *hybrid ]]; then
    cmp -s "$stem.names" "$dir/names" || fail "$name -p 8: the records do not follow the input"
  else
    in_input_order "$stem.names" "$dir/names" || fail "$name -p 8: the records are not in input order"
    for side in side.fq side_1.fq side_2.fq; do
      [ -f "$dir/$side" ] || continue
      names_of_fastq "$dir/$side" >"$dir/$side.names"
      [ -s "$dir/$side.names" ] || fail "$name: $side is empty, nothing shows its order"
      in_input_order "$stem.names" "$dir/$side.names" || fail "$name -p 8: $side is not in input order"
    done
  fi
done
exit $failed
