#!/usr/bin/env bash
# align under address-space limits from "barely starts" to "enough": whichever
# allocation fails (the output buffer, the index, a worker's tables or its
# thread), the run ends with status 1 and a message, never by a signal, and
# what it wrote is whole records; single-threaded, the start of the full output.
# A run that succeeds under a limit has written every read.
# Usage: align_memory_limits.sh <dunmere-basic> <scratch-dir>
set -uo pipefail
bin=$(realpath "$1")
scratch=$2
here=$(cd "$(dirname "$0")/../golden" && pwd)
# Sanitizer runtimes reserve terabytes of address space up front: no limit fits them.
if grep -q 'lib[at]san' <<<"$(ldd "$bin" 2>/dev/null)"; then  # no pipe: grep -q leaves early
  echo "skipped: sanitizer build"
  exit 0
fi
rm -rf "$scratch" && mkdir -p "$scratch"
cp "$here/ref.fa" "$here/reads.fq" "$here/pairs_1.fq" "$here/pairs_2.fq" "$scratch"/
cd "$scratch" || exit 1
"$bin" index ref.fa 18 ref.pidx >index.log 2>&1 || { echo "index failed"; cat index.log; exit 1; }

runs=("single|-1 reads.fq -p 1" "paired|-1 pairs_1.fq -2 pairs_2.fq -p 1" "threads|-1 pairs_1.fq -2 pairs_2.fq -p 3")
for run in "${runs[@]}"; do
  name=${run%%|*}
  # shellcheck disable=SC2086
  "$bin" align ref.pidx ${run#*|} >"$name.full.sam" 2>/dev/null || { echo "unlimited $name run failed"; exit 1; }
done

# The smallest limit (KiB) at which the program starts at all.
start=4096
while [ "$start" -lt 1048576 ]; do
  (ulimit -v "$start"; "$bin" align >/dev/null 2>&1)
  [ $? -eq 3 ] && break
  start=$((start + 4096))
done

failed=0 stopped=0 completed=0
for ((limit = start; limit <= start + 262144; limit += 8192)); do
  for run in "${runs[@]}"; do
    name=${run%%|*}
    # shellcheck disable=SC2086
    (ulimit -v "$limit"; exec "$bin" align ref.pidx ${run#*|} >"$name.sam" 2>"$name.err")
    rc=$?
    case $rc in
      # Success means every read has its records (a gapped stage short of its
      # work area may leave one unmapped, so the names are compared, not the lines).
      0) completed=$((completed + 1))
         cmp -s <(cut -f1 "$name.sam" | sort) <(cut -f1 "$name.full.sam" | sort) ||
           { echo "$name at $limit KiB: status 0 but reads are missing"; failed=1; } ;;
      1) stopped=$((stopped + 1))
         grep -q . "$name.err" || { echo "$name at $limit KiB: status 1 without a message"; failed=1; } ;;
      *) echo "$name at $limit KiB: status $rc"; tail -3 "$name.err"; failed=1; continue ;;
    esac
    if [ -s "$name.sam" ] && [ "$(tail -c 1 "$name.sam" | od -An -c | tr -d ' ')" != '\n' ]; then
      echo "$name at $limit KiB: a record cut short"; failed=1
    fi
    if awk -F'\t' '!/^@/ && NF < 11 {bad = 1} END {exit !bad}' "$name.sam"; then
      echo "$name at $limit KiB: a record with missing fields"; failed=1
    fi
    if [ "$rc" = 1 ] && [ "$name" != threads ] &&
       ! cmp -s <(head -c "$(stat -c %s "$name.sam")" "$name.full.sam") "$name.sam"; then
      echo "$name at $limit KiB: the output is not the start of the full one"; failed=1
    fi
  done
done
echo "limits from $start KiB: $completed runs completed, $stopped stopped for lack of memory"
# Both ends of the range must be reached, or the sweep proved nothing.
[ "$completed" -gt 0 ] && [ "$stopped" -gt 0 ] || { echo "the sweep never crossed the memory the runs need"; failed=1; }
exit $failed
