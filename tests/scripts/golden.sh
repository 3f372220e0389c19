#!/usr/bin/env bash
# Golden-output regression: aligns the fixed fixture reads and compares the SAM
# byte for byte with the committed expectation. Prints the difference on failure.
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
  expected=$here/expected/$name.sam
  if [ "$update" = "--update" ]; then
    mkdir -p "$here/expected"
    if [ -f "$expected" ] && ! cmp -s "$expected" "$name.sam"; then
      echo "== $name changed:"; diff "$expected" "$name.sam" | head -40 || true
    fi
    cp "$name.sam" "$expected"
  elif ! cmp -s "$expected" "$name.sam"; then
    echo "== golden output differs for $name ($opts):"
    diff "$expected" "$name.sam" | head -60 || true
    failed=1
  fi
done
exit $failed
