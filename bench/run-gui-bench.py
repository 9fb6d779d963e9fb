#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Times the window's open + add (bench_gui --once: "Text öffnen..." with the dialog
answered, then "Zahlen addieren...", until both text areas have painted, each in a fresh
process on Qt's offscreen platform) against tallora-sum --threads 1 on the same file,
and the window's open + add of a large corpus against the 10M-line one, in rounds whose
order rotates, so that a noisy stretch of the shared machine falls on all alike.

  bench/run-gui-bench.py [-b BUILD_DIR] [-n LINES] [-N LARGE_LINES] [-r ROUNDS] [-x EXTRA_BUILD]

BUILD_DIR (default build/release) must hold bench/bench_gui, cli/tallora-sum and
bench/tallora-make-corpus. The CR LF corpora are made once into BUILD_DIR/bench-corpus,
as bench/run-cli-bench.sh makes them (default 10M and 75M lines). A large corpus the
window refuses (the text areas take less than 2 GiB) is replaced by the largest size,
in steps of 5M lines, that it takes; the script says so. -x EXTRA_BUILD adds the window
runs of another build (named "extra ..."), for a before/after comparison within the
same rounds; tallora-sum is always BUILD_DIR's.

Per command: the median and the slowest round. The window's time is its open + add +
show (from the click to both areas painted); "from start" adds the process's start-up
and the window's first paint. Memory: the peak resident memory that the work adds to
the idle window, and the process's peak; tallora-sum's peak. The ratios: at the median
(medians' quotient) and in the slowest round (the slowest run against the other's
median), with the per-round spread. The load average is printed before and after.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
parser = argparse.ArgumentParser(description="window open + add against tallora-sum --threads 1")
parser.add_argument("-b", dest="build", default=os.path.join(here, "..", "build", "release"))
parser.add_argument("-n", dest="lines", type=int, default=10_000_000)
parser.add_argument("-N", dest="large", type=int, default=75_000_000)
parser.add_argument("-r", dest="rounds", type=int, default=7)
parser.add_argument("-x", dest="extra", default="")
parser.add_argument("--timeout", type=int, default=600)
args = parser.parse_args()

build = os.path.abspath(args.build)
gui = os.path.join(build, "bench", "bench_gui")
tsum = os.path.join(build, "cli", "tallora-sum")
gen = os.path.join(build, "bench", "tallora-make-corpus")
extra_gui = os.path.join(os.path.abspath(args.extra), "bench", "bench_gui") if args.extra else ""
for tool in [gui, tsum, gen] + ([extra_gui] if extra_gui else []):
    if not os.access(tool, os.X_OK):
        sys.exit(f"missing {tool}: build it first")

corpus_dir = os.path.join(build, "bench-corpus")
os.makedirs(corpus_dir, exist_ok=True)


def corpus(lines):
    path = os.path.join(corpus_dir, f"invoice-{lines}-crlf.txt")
    if not os.path.exists(path) or os.path.getsize(path) == 0:
        with open(path + ".tmp", "wb") as out:
            subprocess.run([gen, str(lines), "crlf"], stdout=out, check=True)
        os.replace(path + ".tmp", path)
    return path


def window(binary, path):
    """One open + add in a fresh process: its figures, or None with the reason."""
    run = subprocess.run([binary, "--once", "--timeout", str(args.timeout), path], capture_output=True, text=True)
    if run.returncode != 0:
        return None, (run.stderr.strip().splitlines() or ["exit %d" % run.returncode])[-1]
    words = run.stdout.split()
    return {k: float(v) for k, v in zip(words[::2], words[1::2])}, ""


def summed(path):
    """tallora-sum --threads 1 on the file, to /dev/null: wall time (ms) and peak RSS (MB)."""
    with open(os.devnull, "wb") as null:
        t0 = time.perf_counter()
        child = subprocess.Popen([tsum, "--threads", "1", path], stdout=null)
        _, status, usage = os.wait4(child.pid, 0)
        ms = (time.perf_counter() - t0) * 1000
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"tallora-sum failed on {path}")
    return {"total": ms, "max_rss_mb": usage.ru_maxrss / 1024}


small = corpus(args.lines)
large_lines = args.large
while True:
    large = corpus(large_lines)
    figures, why = window(gui, large)
    if figures:
        break
    print(f"the window refuses the {large_lines}-line corpus ({os.path.getsize(large)} bytes): {why}")
    large_lines -= 5_000_000
    if large_lines <= args.lines:
        sys.exit("no large corpus the window takes")
if large_lines != args.large:
    print(f"the largest size it takes, in steps of 5M lines: {large_lines} lines")

commands = {
    f"window {args.lines}": lambda: window(gui, small)[0],
    f"tallora-sum -t1 {args.lines}": lambda: summed(small),
    f"window {large_lines}": lambda: window(gui, large)[0],
}
if extra_gui:
    commands[f"extra window {args.lines}"] = lambda: window(extra_gui, small)[0]
    commands[f"extra window {large_lines}"] = lambda: window(extra_gui, large)[0]
names = list(commands)

print(f"corpora: {small} ({os.path.getsize(small)} bytes), {large} ({os.path.getsize(large)} bytes)")
print(f"{args.rounds} rounds, {os.cpu_count()} CPUs; load average before: %.2f %.2f %.2f" % os.getloadavg())
results = {n: [] for n in names}
for r in range(args.rounds):
    for n in names[r % len(names):] + names[: r % len(names)]:
        figures = commands[n]()
        if figures is None:
            sys.exit(f"{n} failed in round {r + 1}")
        results[n].append(figures)
print("load average after: %.2f %.2f %.2f" % os.getloadavg())


def values(name, key):
    return [f[key] for f in results[name] if key in f]


print()
for n in names:
    t = values(n, "total")
    line = f"  {n:28s} median {statistics.median(t):9.1f} ms   slowest {max(t):9.1f} ms"
    if "start_to_shown" in results[n][0]:
        s = values(n, "start_to_shown")
        line += f"   from start: median {statistics.median(s):9.1f}, slowest {max(s):9.1f} ms"
    print(line)
    if "load" in results[n][0]:
        parts = ", ".join(f"{k} {statistics.median(values(n, k)):.1f}" for k in ("load", "add", "show"))
        print(f"  {'':28s} medians (ms): {parts}")
        mem = ", ".join(
            f"{label} {statistics.median(values(n, k)):.0f} (max {max(values(n, k)):.0f})"
            for label, k in (
                ("idle", "idle_mb"),
                ("added by the open", "load_peak_extra_mb"),
                ("added by the work", "peak_extra_mb"),
                ("process peak", "max_rss_mb"),
            ))
        print(f"  {'':28s} memory (MB): {mem}")
    else:
        print(f"  {'':28s} peak RSS {statistics.median(values(n, 'max_rss_mb')):.0f} MB")


def ratio(a, b, key_a, target):
    ta, tb = values(a, key_a), values(b, "total")
    per_round = [x / y for x, y in zip(ta, tb)]
    med = statistics.median(ta) / statistics.median(tb)
    slow = max(ta) / statistics.median(tb)
    label = a + (" (from start)" if key_a == "start_to_shown" else "")
    print(f"  {label:>38s} / {b:<22s} median {med:6.2f}x   slowest round {slow:6.2f}x"
          f"   (per-round {min(per_round):.2f}..{max(per_round):.2f}; target {target})")


# The targets are set for the 10M-line corpus and the 75M-line one against it.
standard = args.lines == 10_000_000
print()
for p in [""] + (["extra "] if extra_gui else []):
    ratio(f"{p}window {args.lines}", f"tallora-sum -t1 {args.lines}", "total", "<= 1.3" if standard else "-")
    ratio(f"{p}window {args.lines}", f"tallora-sum -t1 {args.lines}", "start_to_shown", "-")
    ratio(f"{p}window {large_lines}", f"{p}window {args.lines}", "total",
          "<= 8" if standard and large_lines == 75_000_000 else "-")
if extra_gui:
    print()
    for n in (f"window {args.lines}", f"window {large_lines}"):
        ratio(n, "extra " + n, "total", "-")
