#!/usr/bin/env bash
# Outputs that cannot destroy what their name points at. Every command that
# writes files by name is run with each output name in turn:
#   new      not yet taken: the file appears, no temporary file is left
#   link     a symbolic link: the link stays, its target gets the output
#   device   a device node (a private one, made with mknod; root only): it
#            stays a device and the command succeeds
#   fifo     a named pipe with a reader: the reader gets the output
#   input    the same file as the command's input (a hard link): refused,
#            the input unchanged
#   stale    a temporary file of a killed run beside it: removed
#   readonly an existing writable file in a folder without write access
#            (root only, the command runs as nobody): rewritten
# Usage: io_output_forms.sh <dunmere-basic> <scratch dir>
set -uo pipefail
bin=$1
dir=$2
rm -rf "$dir" && mkdir -p "$dir" && cd "$dir" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
root=0
[ "$(id -u)" -eq 0 ] && root=1
as_nobody=0
if [ $root -eq 1 ] && command -v setpriv > /dev/null &&
  setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$bin" 2> /dev/null; then
  as_nobody=1
fi
[ $root -eq 1 ] || echo "skipped device and readonly forms: not root"
[ $root -eq 0 ] || [ $as_nobody -eq 1 ] || echo "skipped readonly form: the program cannot run as nobody here"

# Inputs, in $dir/in (readable by anyone).
mkdir in && chmod 755 . in
random_bases() {
  awk -v n="$1" -v s="$2" 'BEGIN { srand(s); split("ACGT", b, "");
    for (i = 1; i <= n; i++) { printf "%s", b[int(rand() * 4) + 1]; if (i % 70 == 0) print "" } print "" }'
}
{ echo ">chrB"; random_bases 4000 1; echo ">chrA"; random_bases 3000 2; } > in/g.fa
"$bin" index in/g.fa 12 in/g.pidx 2> /dev/null || fail "index"
"$bin" single_reads in/g.fa 60 200 2 0 > in/reads.fq 2> /dev/null || fail "single_reads"
"$bin" align in/g.pidx -1 in/reads.fq 2> /dev/null | grep -v '^@' | sort -k1,1 > in/sorted.sam || fail "align"
"$bin" random_genome in/g.fa 1 1 2 in/m 2> /dev/null || fail "random_genome"
printf '##fileformat=VCFv4.1\n#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\nchrB\t100\t.\tA\tC\t50\t.\t.\n' > in/calls.vcf
chmod 644 in/*
cp -a in pristine

# name | arguments (@ is the output prefix) | files made from the prefix | the input the "input" form links to
commands=$(cat <<'LIST'
index|index in/g.fa 12 @|.pidx|in/g.fa
random_genome|random_genome in/g.fa 1 1 2 @|.fa .edits .fa.map|in/g.fa
pair_reads|pair_reads in/g.fa 50 50 100 1 250 20 0 @|_1.fq _2.fq|in/g.fa
check_single|check_single in/sorted.sam 20 200 0 @|_wrong.fq _wrong.sam .err|in/sorted.sam
check_edits|check_edits in/m.edits in/calls.vcf 5 5 5 0 @|.missed .wrong_snp .missed_indel .wrong_indel|in/m.edits
fastq_filter|fastq_filter 20 50 @ in/reads.fq|.fq _reject.fq|in/reads.fq
fq_len_filter|fq_len_filter 10 @ in/reads.fq|.fq _reject.fq|in/reads.fq
sample_reads|sample_reads 5 @ in/reads.fq|.fq|in/reads.fq
align_hybrid|align in/g.pidx -1 in/reads.fq -y @|.fq|in/reads.fq
LIST
)

# The index takes its whole name; the others add their extensions.
run_with_prefix() {
  local args=$1 prefix=$2 out=$3
  if [[ $args == index* ]]; then args=${args/@/$prefix.pidx}; else args=${args//@/$prefix}; fi
  # shellcheck disable=SC2086
  timeout 60 ${4:-} "$bin" $args > "$out.stdout" 2> "$out.stderr"
}
no_temp_left() {
  local found
  found=$(find "$1" -name '*.tmp*' | head -3)
  [ -z "$found" ] || fail "$2: temporary files left: $found"
}

while IFS='|' read -r name args exts input; do
  mkdir "want_$name"
  run_with_prefix "$args" "want_$name/o" "want_$name/o" || fail "$name: plain run, status $?: $(tail -1 "want_$name/o.stderr")"
  no_temp_left "want_$name" "$name new"
  for ext in $exts; do [ -f "want_$name/o$ext" ] || fail "$name new: no $ext"; done

  for form in link device fifo input stale readonly; do
    [ $root -eq 1 ] || [ $form != device ] || continue
    [ $as_nobody -eq 1 ] || [ $form != readonly ] || continue
    d="$form.$name"
    mkdir "$d" "$d.targets"
    chmod 777 "$d"
    pids=()
    first=1
    for ext in $exts; do
      p="$d/o$ext"
      case $form in
        link) echo old > "$d.targets/o$ext"; ln -s "../$d.targets/o$ext" "$p" ;;
        device) mknod "$p" c 1 3 ;;
        fifo) mkfifo "$p"; timeout 60 cat "$p" > "$d.targets/o$ext" & pids+=($!) ;;
        input) [ $first -eq 1 ] && ln "$input" "$p" ;;
        stale) echo partial > "$p.tmp4194300"; echo partial > "$p.tmp4194301.2" ;;
        readonly) echo old > "$p"; chmod 666 "$p" ;;
      esac
      first=0
    done
    [ $form = readonly ] && chmod 755 "$d"
    runner=
    [ $form = readonly ] && runner="setpriv --reuid=65534 --regid=65534 --clear-groups"
    run_with_prefix "$args" "$d/o" "$d.run" "$runner"
    status=$?
    [ ${#pids[@]} -eq 0 ] || wait "${pids[@]}"
    what="$name $form"
    if [ $form = input ]; then
      [ $status -ne 0 ] || fail "$what: status 0 although the output is the input"
      cmp -s "$input" "pristine/${input#in/}" || fail "$what: the input was changed"
      grep -q "also an input" "$d.run.stderr" || fail "$what: no reason given ($(tail -1 "$d.run.stderr"))"
      continue
    fi
    [ $status -eq 0 ] || { fail "$what: status $status: $(tail -1 "$d.run.stderr")"; continue; }
    no_temp_left "$d" "$what"
    for ext in $exts; do
      p="$d/o$ext"
      got=$p
      case $form in
        link) [ -L "$p" ] || fail "$what: $ext is no longer a link"; got="$d.targets/o$ext" ;;
        device) [ -c "$p" ] || fail "$what: $ext is no longer a device"; continue ;;
        fifo) [ -p "$p" ] || fail "$what: $ext is no longer a FIFO"; got="$d.targets/o$ext" ;;
      esac
      # The index holds the name of its reference in nothing; the others
      # name nothing either, so the bytes must match the plain run.
      cmp -s "want_$name/o$ext" "$got" || fail "$what: $ext differs from the plain run"
    done
  done
done <<< "$commands"

# Standard output by name is written through the descriptor, so a shell's
# redirection (or ">>") decides where it goes.
"$bin" index in/g.fa 12 /dev/stdout > via_stdout.pidx 2> /dev/null || fail "index to /dev/stdout"
cmp -s via_stdout.pidx want_index/o.pidx || fail "index to /dev/stdout differs"
{ echo head; } > appended.pidx
"$bin" index in/g.fa 12 /dev/stdout >> appended.pidx 2> /dev/null || fail "index appended to /dev/stdout"
cmp -s <(tail -c +6 appended.pidx) want_index/o.pidx || fail "index to /dev/stdout under >> did not append"
# A symbolic link whose target does not exist yet: the target is created.
ln -s made.pidx dangling.pidx
"$bin" index in/g.fa 12 dangling.pidx 2> /dev/null || fail "index through a dangling link"
[ -L dangling.pidx ] && cmp -s made.pidx want_index/o.pidx || fail "index through a dangling link: target not written"
# An older index kept whole when the new build fails late (a bad reference).
cp want_index/o.pidx older.pidx
printf '>a\n>b\n' > headers.fa
"$bin" index headers.fa 12 older.pidx 2> err
[ $? -eq 3 ] || fail "index of headers only: status not 3"
grep -q "Did not read any chromosomes! :(" err || fail "index of headers only: no message"
cmp -s older.pidx want_index/o.pidx || fail "index of headers only damaged the older index"
# Every input the inputs folder held is as it was.
diff -r in pristine > /dev/null || fail "an input was changed"

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "all output forms passed"
