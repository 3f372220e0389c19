#!/usr/bin/env bash
# index under address-space limits from "barely starts" to "enough": a build
# that does not fit ends with status 1 and one clear message, never by a signal,
# and leaves no index behind; somewhere in the range the build is refused
# before its entries are allocated, with the memory it needs; a build that
# succeeds under a limit writes the same file as without one.
# Usage: index_memory_limits.sh <dunmere-basic> <scratch-dir>
set -uo pipefail
bin=$(realpath "$1")
scratch=$2
genome=$(cd "$(dirname "$0")/../.." && pwd)/../shared/data/ecoli_536.fna.gz
# Sanitizer runtimes reserve terabytes of address space up front: no limit fits them.
# (ldd's list is read whole first: grep -q stopping early would break ldd's pipe,
# and under pipefail that failure would hide the match.)
libs=$(ldd "$bin" 2>/dev/null || true)
if grep -q 'lib[at]san' <<<"$libs"; then
  echo "skipped: sanitizer build"
  exit 0
fi
[ -f "$genome" ] || { echo "skipped: missing $genome"; exit 77; }
rm -rf "$scratch" && mkdir -p "$scratch"
cd "$scratch" || exit 1
"$bin" index -I 0 "$genome" 20 full.pidx >full.log 2>&1 || { echo "unlimited build failed"; cat full.log; exit 1; }

failed=0 refused=0 completed=0
for ((limit = 32768; limit <= 262144; limit += 16384)); do
  (ulimit -v "$limit"; exec "$bin" index -I 0 "$genome" 20 out.pidx >out.log 2>out.err)
  rc=$?
  case $rc in
    0) completed=$((completed + 1))
       cmp -s out.pidx full.pidx || { echo "at $limit KiB: status 0 but a different index"; failed=1; } ;;
    1) [ "$(grep -c 'ERROR\|Could not' out.err)" = 1 ] ||
         { echo "at $limit KiB: status 1 without exactly one message"; cat out.err; failed=1; }
       [ -e out.pidx ] && { echo "at $limit KiB: a failed build left its output"; failed=1; }
       grep -q '^ERROR: Not enough memory to build this index: it needs about .* entries of .* bytes' out.err &&
         refused=$((refused + 1)) ;;
    *) echo "at $limit KiB: status $rc"; tail -3 out.err; failed=1 ;;
  esac
  rm -f out.pidx
done
[ "$refused" -gt 0 ] || { echo "no limit met the early refusal"; failed=1; }
[ "$completed" -gt 0 ] || { echo "no limit let the build through"; failed=1; }
echo "refused early $refused, completed $completed"
exit "$failed"
