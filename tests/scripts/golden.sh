#!/usr/bin/env bash
# Golden-output regression: aligns the fixed fixture reads and compares the SAM
# and any hybrid side files byte for byte with the committed expectation.
# Prints the difference on failure.
# Usage: golden.sh <dunmere-basic> <scratch-dir> [--update]
set -euo pipefail
bin=$(realpath "$1")
scratch=$2
update=${3:-}
here=$(cd "$(dirname "$0")/../golden" && pwd)
# shellcheck source=/dev/null
source "$here/runs.sh"
rm -rf "$scratch" && mkdir -p "$scratch"
cp "$here"/*.fa "$here"/*.fq "$scratch"/
cd "$scratch"
"$bin" index -I "$GOLDEN_MODE" ref.fa "$GOLDEN_KMER" ref.pidx >index.log 2>&1
failed=0
for run in "${GOLDEN_RUNS[@]}"; do
  name=${run%%|*}
  opts=${run#*|}
  # shellcheck disable=SC2086
  "$bin" align ref.pidx $opts >"$name.sam" 2>"$name.log" || { echo "align failed for $name"; cat "$name.log"; failed=1; continue; }
  outputs=("$name.sam")
  for side in "$name.fq" "${name}_1.fq" "${name}_2.fq"; do
    [ -f "$side" ] && outputs+=("$side")
  done
  for out in "${outputs[@]}"; do
    expected=$here/expected/$out
    if [ "$update" = "--update" ]; then
      mkdir -p "$here/expected"
      if [ -f "$expected" ] && ! cmp -s "$expected" "$out"; then
        echo "== $out changed:"; diff "$expected" "$out" | head -40 || true
      fi
      cp "$out" "$expected"
    elif [ ! -f "$expected" ]; then
      echo "== no expected output $out for $name"
      failed=1
    elif ! cmp -s "$expected" "$out"; then
      echo "== golden output differs for $out ($opts):"
      diff "$expected" "$out" | head -60 || true
      failed=1
    fi
  done
  # A side file that is expected but was not written.
  for expected in "$here/expected/$name.fq" "$here/expected/${name}_1.fq" "$here/expected/${name}_2.fq"; do
    if [ -f "$expected" ] && [ ! -f "$(basename "$expected")" ]; then
      echo "== $name wrote no $(basename "$expected")"
      failed=1
    fi
  done
done
exit $failed
