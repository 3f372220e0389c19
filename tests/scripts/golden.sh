#!/usr/bin/env bash
# Golden-output regression: aligns the fixed fixture reads and compares the SAM
# and any hybrid side files byte for byte with the committed expectation, then
# checks that each run still goes through the paths listed for it.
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
failed=0
claimed=()  # every file name a run of the table may write

# The index a run names ("mode k [reference]"), built once per distinct index.
# The default one keeps its old name; the name never reaches the output.
index_for() {
  local field=$1 mode k ref extra file
  read -r mode k ref extra <<<"$field"
  ref=${ref:-ref.fa}
  if [ -z "$mode" ] || [ -z "$k" ] || [ -n "$extra" ]; then
    echo "== bad index field '$field' (want: mode k [reference])" >&2
    return 1
  fi
  if [ "$mode" = "$GOLDEN_MODE" ] && [ "$k" = "$GOLDEN_KMER" ] && [ "$ref" = ref.fa ]; then
    file=ref.pidx
  else
    file=${ref%.fa}_mode${mode}_k${k}.pidx
  fi
  if [ ! -f "$file" ]; then
    "$bin" index -I "$mode" "$ref" "$k" "$file" >"$file.log" 2>&1 ||
      { echo "== index -I $mode $ref $k failed:" >&2; cat "$file.log" >&2; return 1; }
  fi
  echo "$file"
}

for run in "${GOLDEN_RUNS[@]}"; do
  name=${run%%|*}
  rest=${run#*|}
  opts=${rest%%|*}
  claimed+=("$name.sam" "$name.fq" "${name}_1.fq" "${name}_2.fq")
  field="$GOLDEN_MODE $GOLDEN_KMER"
  [ "$rest" != "$opts" ] && field=${rest#*|}
  index=$(index_for "$field") || { failed=1; continue; }
  # shellcheck disable=SC2086
  "$bin" align "$index" $opts >"$name.sam" 2>"$name.log" || { echo "align failed for $name"; cat "$name.log"; failed=1; continue; }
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
      elif [ ! -f "$expected" ]; then
        echo "== $out is new"
      fi
      cp "$out" "$expected"
    elif [ ! -f "$expected" ]; then
      echo "== no expected output $out for $name"
      failed=1
    elif ! cmp -s "$expected" "$out"; then
      echo "== golden output differs for $out ($opts, index $field):"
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

# An expected file that no run writes any more: a run was dropped or renamed,
# and the net would silently lose what it covered.
for expected in "$here"/expected/*; do
  out=$(basename "$expected")
  # A here-string, not a pipe: grep -q leaves at the first match, and under
  # pipefail the writer it leaves behind would fail the test.
  if ! grep -qxF "$out" <<<"$(printf '%s\n' "${claimed[@]}")"; then
    echo "== expected/$out belongs to no run (remove it with the run, or restore the run)"
    failed=1
  fi
done

# Every run a path check names must exist, and its output must still hold the
# records the check counts.
for path in "${GOLDEN_PATHS[@]}"; do
  # The condition may hold '|' itself: the name is the first field, the test
  # and the description the last two.
  name=${path%%|*}
  rest=${path#*|}
  what=${rest##*|}
  rest=${rest%|*}
  test=${rest##*|}
  condition=${rest%|*}
  if [ ! -f "$name.sam" ]; then
    echo "== path check for $name, which did not run: $what"
    failed=1
    continue
  fi
  count=$(awk -F'\t' "!/^@/ && ($condition) { ++n } END { print n + 0 }" "$name.sam") ||
    { echo "== path check of $name cannot be evaluated: $condition"; failed=1; continue; }
  read -r op want <<<"$test"
  case $op in
    '>=') [ "$count" -ge "$want" ] && continue ;;
    '==') [ "$count" -eq "$want" ] && continue ;;
    *) echo "== path check of $name has an unknown test '$test'"; failed=1; continue ;;
  esac
  echo "== $name has $count records of $what, the check wants $op $want"
  failed=1
done
exit $failed
