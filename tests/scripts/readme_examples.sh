#!/usr/bin/env bash
# Runs every ```sh block of the README, in order, in one scratch directory with
# the built program first on PATH and the lambda genome beside it, so that the
# examples stay real commands. A block right after a line starting
# "<!-- not run" is skipped. Fails on the first block with a non-zero status.
# Usage: readme_examples.sh <dunmere-basic> <scratch-dir>
set -euo pipefail
bin=$(realpath "$1")
scratch=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
rm -rf "$scratch" && mkdir -p "$scratch/bin"
ln -s "$bin" "$scratch/bin/dunmere-basic"
cp "$root/data/lambda_phage.fa.gz" "$scratch/"
have_samtools=1
command -v samtools >/dev/null || have_samtools=0

# Splits the README into numbered block files.
awk -v dir="$scratch" '
  /^<!-- not run/ { skip = 1; next }
  /^```sh$/ && !inside { inside = 1; n++; file = sprintf("%s/block%02d.%s", dir, n, skip ? "skip" : "sh"); printf "" > file; next }
  /^```$/ && inside { inside = 0; skip = 0; close(file); next }
  inside { print >> file; next }
  /[^[:space:]]/ { skip = 0 }
' "$root/README.md"

cd "$scratch"
ran=0
for block in block*.sh; do
  [ -e "$block" ] || continue
  if [ $have_samtools -eq 0 ] && grep -q samtools "$block"; then
    echo "skipped $block: samtools is not installed"
    continue
  fi
  if ! PATH="$scratch/bin:$PATH" bash -euo pipefail "$block" >"$block.out" 2>"$block.err"; then
    echo "README example failed ($block):"
    cat "$block"
    echo "-- stderr (last lines):"
    tail -20 "$block.err"
    exit 1
  fi
  ran=$((ran + 1))
done
[ $ran -gt 0 ] || { echo "no README example found"; exit 1; }
echo "$ran README examples ran"
