#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Times tallora-sum against the line-count floor (wc -l) in rounds: every round runs
# every command once, in an order that rotates from round to round, so that a noisy
# stretch of the shared machine falls on all commands alike. Prints per command the
# median and the slowest round, and the ratios of the targets at the median and in
# the slowest round (each ratio from the same rounds).
#
#   bench/run-cli-bench.sh [-b BUILD_DIR] [-n LINES] [-f crlf|lf] [-r ROUNDS] [-a] [-x EXTRA] [-s] [-g]
#
# BUILD_DIR must hold tallora-sum and tallora-make-corpus (configure with
# -DTALLORA_BUILD_BENCH=ON and build both targets); default build/release.
# The corpus is generated once per size and format into BUILD_DIR/bench-corpus.
# -a adds the awk extraction and mawk's sum of $NF (slow: seconds per round).
# -x EXTRA adds the commands of another tallora-sum binary (named "extra ..."), for
# a before/after comparison within the same rounds.
# Besides the times, the ratios of the targets: one thread and all cores against
# wc -l, the CPU time (user + system) of an all-cores run against one thread's, and
# --total against the default run on all cores and on one thread, and --explain
# against the default run and against the same listing without its hint words
# (tallora-sum-explain-without-hints, built beside the corpus generator).
# The pipe is timed against the same bytes through a pipe into wc -l. The CPU-time
# ratio has a floor of its own here: one-thread runs over the corpus cut into one part
# per core, all started at once (no threads, nothing shared but the machine), whose
# CPU time against one thread's over the whole corpus shows what running on every core
# costs before the run's own threads add anything.
# -s times instead the all-cores run under 20 environment sizes (each shifts the
# initial stack, and with it where the run's data lands relative to cache lines),
# every size once per round: a layout that lets threads share a cache line shows as
# a slow mode in some of the placements.
# -g adds, at the end, the window's row: open + add against one thread, and the
# 75M-line corpus against LINES (bench/run-gui-bench.py, CR LF corpora; needs bench_gui).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build="$here/../build/release"
lines=10000000
format=crlf
rounds=9
awk_too=0
extra=
stacks=0
gui=0
while getopts b:n:f:r:ax:sg opt; do
    case $opt in
    b) build=$OPTARG ;;
    n) lines=$OPTARG ;;
    f) format=$OPTARG ;;
    r) rounds=$OPTARG ;;
    a) awk_too=1 ;;
    x) extra=$OPTARG ;;
    s) stacks=1 ;;
    g) gui=1 ;;
    *) sed -n '2,/^set -eu/p' "$0" | sed '$d'; exit 2 ;;
    esac
done
build=$(cd "$build" && pwd)
sum="$build/cli/tallora-sum"
gen="$build/bench/tallora-make-corpus"
for tool in "$sum" "$gen"; do
    [ -x "$tool" ] || { echo "missing $tool: build it first" >&2; exit 1; }
done
for tool in python3 /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done

corpus_dir="$build/bench-corpus"
mkdir -p "$corpus_dir"
corpus="$corpus_dir/invoice-$lines-$format.txt"
if [ ! -s "$corpus" ]; then
    "$gen" "$lines" "$format" >"$corpus.tmp"
    mv "$corpus.tmp" "$corpus"
fi
bytes=$(wc -c <"$corpus")
cores=$(nproc)
echo "corpus: $corpus ($lines lines, $bytes bytes, $format); $cores cores; $rounds rounds"

# The result lists must agree before anything is timed: thread counts, pipe, -o.
out="$corpus_dir/bench.out"
"$sum" --threads 1 --separator , "$corpus" >"$out.one"
"$sum" --threads 0 --separator , "$corpus" >"$out.all"
cat "$corpus" | "$sum" --threads 0 --separator , >"$out.pipe"
"$sum" --threads 0 --separator , -o "$out.file" "$corpus"
tr -d '\r' <"$out.file" >"$out.file.lf"
for f in all pipe file.lf; do
    cmp -s "$out.one" "$out.$f" || { echo "results differ: one thread vs $f" >&2; exit 1; }
done
tail -1 "$out.one"
rm -f "$out.one" "$out.all" "$out.pipe" "$out.file" "$out.file.lf"

if [ "$stacks" = 1 ]; then
python3 - "$sum" "$corpus" "$rounds" "$extra" <<'EOF'
import shlex, statistics, subprocess, sys, time
sum_, corpus, rounds, extra = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
binaries = {"tallora-sum": sum_, **({"extra": extra} if extra else {})}
pads = [i * 40 for i in range(20)]
times = {(b, p): [] for b in binaries for p in pads}
keys = list(times)
for r in range(rounds):
    for k in keys[r % len(keys):] + keys[:r % len(keys)]:
        b, p = k
        cmd = f"env -i PATH=/usr/bin:/bin PAD={'x' * p} {shlex.quote(binaries[b])} --threads 0 {shlex.quote(corpus)} >/dev/null"
        t0 = time.perf_counter()
        subprocess.run(cmd, shell=True, check=True)
        times[k].append(time.perf_counter() - t0)
print()
for b in binaries:
    meds = [statistics.median(times[(b, p)]) for p in pads]
    every = [t for p in pads for t in times[(b, p)]]
    fast = min(meds)
    slow = sum(1 for m in meds if m > 1.5 * fast)
    print(f"  {b:12s} 20 stack placements x {rounds} rounds: median {statistics.median(every)*1000:7.1f} ms, slowest run {max(every)*1000:7.1f} ms;"
          f" placement medians {min(meds)*1000:.1f}..{max(meds)*1000:.1f} ms; placements 1.5x slower than the fastest: {slow} of 20")
    print("    placement medians (ms):", " ".join(f"{m*1000:.0f}" for m in meds))
EOF
exit 0
fi

parts="$corpus_dir/parts-$lines-$format"
if [ ! -d "$parts" ]; then
    mkdir -p "$parts.tmp"
    (cd "$parts.tmp" && split -n "l/$cores" -d -a 3 "$corpus" part)
    mv "$parts.tmp" "$parts"
fi

nohints="$build/bench/tallora-sum-explain-without-hints"
[ -x "$nohints" ] || nohints=
python3 - "$sum" "$corpus" "$rounds" "$awk_too" "$here" "$out" "$extra" "$nohints" "$parts" <<'EOF'
import os, shlex, statistics, subprocess, sys, time
sum_, corpus, rounds, awk_too, here, out, extra, nohints, parts = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4] == "1", sys.argv[5], sys.argv[6], sys.argv[7], sys.argv[8], sys.argv[9]
q = shlex.quote
def tallora(binary, prefix=""):
    s, c = q(binary), q(corpus)
    return {
        prefix + "all cores": f"{s} --threads 0 {c} >/dev/null",
        prefix + "one thread": f"{s} --threads 1 {c} >/dev/null",
        prefix + "pipe (all cores)": f"cat {c} | {s} --threads 0 >/dev/null",
        prefix + "stdout to a file": f"{s} --threads 0 {c} >{q(out + '.stdout')}",
        # -o flushes its file to the disk before it ends: compared with standard
        # output whose file is then flushed too (sync FILE: fsync of that file).
        prefix + "stdout to a file, sync": f"{s} --threads 0 {c} >{q(out + '.stdout')} && sync {q(out + '.stdout')}",
        prefix + "-o FILE": f"{s} --threads 0 -o {q(out + '.o')} {c}",
        prefix + "--explain (all cores)": f"{s} --threads 0 --explain {c} >/dev/null",
        prefix + "--explain (one thread)": f"{s} --threads 1 --explain {c} >/dev/null",
        prefix + "all cores --total": f"{s} --threads 0 --total {c} >/dev/null",
        prefix + "one thread --total": f"{s} --threads 1 --total {c} >/dev/null",
    }
part_files = " ".join(q(os.path.join(parts, f)) for f in sorted(os.listdir(parts)))
commands = {"wc -l": f"wc -l {q(corpus)} >/dev/null", "cat | wc -l": f"cat {q(corpus)} | wc -l >/dev/null",
            "one thread per part, at once": f"for p in {part_files}; do {q(sum_)} --threads 1 \"$p\" >/dev/null & done; wait",
            **tallora(sum_)}
if nohints:
    commands["--explain, no hints (all cores)"] = f"{q(nohints)} --threads 0 --explain {q(corpus)} >/dev/null"
    commands["--explain, no hints (one thread)"] = f"{q(nohints)} --threads 1 --explain {q(corpus)} >/dev/null"
if extra:
    commands.update(tallora(extra, "extra "))
if awk_too:
    commands["awk extraction"] = f"LC_ALL=C awk -f {q(here + '/sum-last-number.awk')} {q(corpus)} >/dev/null"
    commands["mawk sum of $NF"] = f"LC_ALL=C mawk '{{s+=$NF}} END{{print s}}' {q(corpus)} >/dev/null"
names = list(commands)
times = {n: [] for n in names}
cpu = {n: [] for n in names}  # user + system time of the command's processes
for n in names:  # one warm-up each
    subprocess.run(commands[n], shell=True, check=True)
for r in range(rounds):
    order = names[r % len(names):] + names[:r % len(names)]
    for n in order:
        r0 = os.times()
        t0 = time.perf_counter()
        subprocess.run(commands[n], shell=True, check=True)
        times[n].append(time.perf_counter() - t0)
        r1 = os.times()
        cpu[n].append((r1.children_user - r0.children_user) + (r1.children_system - r0.children_system))
for f in (out + ".stdout", out + ".o"):
    if os.path.exists(f):
        os.remove(f)
print()
for n in names:
    t = times[n]
    print(f"  {n:32s} median {statistics.median(t)*1000:8.1f} ms   slowest {max(t)*1000:8.1f} ms   fastest {min(t)*1000:8.1f} ms")
def ratio(a, b, target_med, target_max=None):
    per_round = [x / y for x, y in zip(times[a], times[b])]
    med = statistics.median(times[a]) / statistics.median(times[b])
    slow = max(times[a]) / statistics.median(times[b])
    t = f"target {target_med}" + (f", slowest {target_max}" if target_max else "")
    print(f"  {a:>18s} / {b:<18s} median {med:6.2f}x   slowest round {slow:6.2f}x   (per-round ratios {min(per_round):.2f}..{max(per_round):.2f}; {t})")
def cpu_ratio(a, b, target):
    med = statistics.median(cpu[a]) / statistics.median(cpu[b])
    slow = max(cpu[a]) / statistics.median(cpu[b])
    print(f"  {'CPU ' + a:>18s} / {'CPU ' + b:<18s} median {med:6.2f}x   slowest round {slow:6.2f}x   (CPU medians {statistics.median(cpu[a])*1000:.0f} / {statistics.median(cpu[b])*1000:.0f} ms; target {target})")
print()
for p in [""] + (["extra "] if extra else []):
    ratio(p + "one thread", "wc -l", "<= 8")
    ratio(p + "all cores", "wc -l", "<= 1.6", "<= 2.5")
    cpu_ratio(p + "all cores", p + "one thread", "<= 1.3")
    if not p:
        cpu_ratio("one thread per part, at once", "one thread", "- (the machine's floor)")
        cpu_ratio("all cores", "one thread per part, at once", "- (what the threads add)")
    ratio(p + "all cores --total", p + "all cores", "<= 0.7")
    ratio(p + "one thread --total", p + "one thread", "<= 0.7")
    ratio(p + "pipe (all cores)", p + "all cores", "<= 1.5")
    ratio(p + "pipe (all cores)", "cat | wc -l", "<= 1.2")
    ratio(p + "-o FILE", p + "stdout to a file", "-")
    ratio(p + "-o FILE", p + "stdout to a file, sync", "<= 1.2")
    ratio(p + "one thread", p + "all cores", "-")
    ratio(p + "--explain (all cores)", p + "all cores", "<= 1.5")
    ratio(p + "--explain (one thread)", p + "one thread", "-")
if nohints:
    ratio("--explain (all cores)", "--explain, no hints (all cores)", "<= 1.3")
    ratio("--explain (one thread)", "--explain, no hints (one thread)", "<= 1.3")
if extra:
    print()
    for n in ["one thread", "all cores", "one thread --total", "all cores --total", "pipe (all cores)",
              "--explain (all cores)", "--explain (one thread)"]:
        ratio(n, "extra " + n, "-")
if awk_too:
    ratio("awk extraction", "one thread", ">= 20")
    ratio("mawk sum of $NF", "one thread", "> 1")
EOF

# Peak resident memory (kB) of one run each.
rss() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
rss1=$(rss "$sum" --threads 1 "$corpus")
rssn=$(rss "$sum" --threads 0 "$corpus")
rsso=$(rss "$sum" --threads 0 -o "$out.o" "$corpus")
rm -f "$out.o"
echo
echo "  peak RSS: 1 thread $((rss1 / 1024)) MB, $cores threads $((rssn / 1024)) MB, -o file $((rsso / 1024)) MB; input $((bytes / 1048576)) MB"

if [ "$gui" = 1 ]; then
    echo
    python3 "$here/run-gui-bench.py" -b "$build" -n "$lines" -r "$rounds"
fi
