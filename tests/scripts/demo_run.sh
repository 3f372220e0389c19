#!/usr/bin/env bash
# The demo with the built program: it ends with status 0, shows the accuracy
# of each step, the files and the time, keeps the messages of the steps in its
# log instead of on the screen, and aligns with JOBS threads.
# Usage: demo_run.sh <dunmere-basic> <scratch dir>
set -uo pipefail
bin=$(realpath "$1")
dir=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
rm -rf "$dir" && mkdir -p "$dir" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

BIN=$bin DEMO_DIR=$dir/demo JOBS=2 "$root/scripts/demo" > "$dir/out" 2> "$dir/err" || fail "demo: status $?"
for want in '^== dunmere-basic demo: .* 2 threads' '^   reads mapped: +[0-9]+ ' '^   reads correct: +[0-9]+ ' \
  '^   pairs mapped: +[0-9]+ ' '^   pairs correct: +[0-9]+ ' '^   properly paired: +[0-9]+ of 20000' \
  '^   align +[0-9.]+ s$' '^== files in ' '^== done in [0-9.]+ s$'; do
  grep -Eq "$want" "$dir/out" || fail "demo output has no line like '$want'"
done
# What a user does not need to see: raw listings, banners, the aligner's messages.
for unwanted in '^\[0\]' '^\*\*dunmere-basic' '^Loading index' '^Total alignment time'; do
  grep -Eq "$unwanted" "$dir/out" && fail "demo output shows '$unwanted'"
done
[ -s "$dir/err" ] && fail "demo wrote to standard error: $(head -3 "$dir/err")"
grep -q '^Number of threads: 2$' "$dir/demo/demo.log" || fail "the log shows no align run with JOBS threads"
for f in lambda.pidx single.fq single.sam pairs_1.fq pairs_2.fq pairs.sam single.accuracy pairs.accuracy; do
  [ -s "$dir/demo/$f" ] || fail "demo made no $f"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "demo: all checks passed"
