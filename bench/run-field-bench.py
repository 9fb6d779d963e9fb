#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Times tallora-sum --field against the default run, in rounds whose order rotates, and
prints medians, slowest rounds and the ratios of each round.

  bench/run-field-bench.py [BUILD_DIR] [LINES] [ROUNDS] [--before EXE]

Makes the corpus with BUILD_DIR/bench/tallora-make-corpus (invoice-like lines) and turns
each line into a table row  Datum;"Text; Ref N";"Betrag";Saldo  whose third field is the
line's next-to-last word (on most lines its amount); -f 3 reads it. The default run is
timed on the same rows and on the lines they were made from, on all cores and on one
thread. -f 4 reads the last field, the very number text the default run reads on the
rows, so its ratio to the default run is what the fields cost alone; -f 3 also reads
other number texts than the default run does (of other lengths, not the same on every
row).

With --before EXE (another build of tallora-sum, say of an earlier commit), the same
commands of that binary run in the same rounds, and the ratios of this build's runs to
the earlier one's are printed too.
"""
import argparse
import os
import statistics
import subprocess
import time

parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
parser.add_argument("build", nargs="?", default="build/release")
parser.add_argument("lines", nargs="?", type=int, default=10_000_000)
parser.add_argument("rounds", nargs="?", type=int, default=9)
parser.add_argument("--before", help="an earlier tallora-sum, timed in the same rounds")
args = parser.parse_args()

build, lines, rounds = args.build, args.lines, args.rounds
exe = os.path.join(build, "cli", "tallora-sum")
folder = os.path.join(build, "bench-corpus")
os.makedirs(folder, exist_ok=True)
text = os.path.join(folder, f"invoice-{lines}-crlf.txt")
rows = os.path.join(folder, f"table-{lines}-crlf.csv")
if not os.path.exists(text):
    with open(text, "wb") as out:
        subprocess.run([os.path.join(build, "bench", "tallora-make-corpus"), str(lines), "crlf"], stdout=out, check=True)
if not os.path.exists(rows):
    with open(text, "rb") as src, open(rows, "wb") as out:
        for n, line in enumerate(src, 1):
            words = line.rstrip(b"\r\n").split(b" ")
            amount = words[-2] if len(words) > 1 else b""
            out.write(b'01.02.2024;"Text; Ref %d";"%s";100,00\r\n' % (n, amount))


def runs(binary, prefix):
    return {
        f"{prefix}default, text": [binary, text],
        f"{prefix}default, rows": [binary, rows],
        f"{prefix}-f 3, rows": [binary, "-f", "3", rows],
        f"{prefix}-f 4, rows": [binary, "-f", "4", rows],
        f"{prefix}one thread default, rows": [binary, "--threads", "1", rows],
        f"{prefix}one thread -f 3, rows": [binary, "--threads", "1", "-f", "3", rows],
        f"{prefix}one thread -f 4, rows": [binary, "--threads", "1", "-f", "4", rows],
    }


commands = runs(exe, "")
if args.before:
    commands.update(runs(args.before, "before: "))
    # Both binaries must give the same bytes.
    for name in runs(exe, ""):
        now = subprocess.run(commands[name], stdout=subprocess.PIPE, check=True).stdout
        then = subprocess.run(commands["before: " + name], stdout=subprocess.PIPE, check=True).stdout
        if now != then:
            raise SystemExit(f"{name}: the two binaries give different bytes")
names = list(commands)
times = {name: [] for name in names}
for r in range(rounds):
    for name in names[r % len(names):] + names[: r % len(names)]:
        start = time.perf_counter()
        subprocess.run(commands[name], stdout=subprocess.DEVNULL, check=True)
        times[name].append(time.perf_counter() - start)
print(f"{lines} lines, {rounds} rounds, load {' '.join(f'{x:.1f}' for x in os.getloadavg())}")
for name in names:
    print(f"  {name:34s} median {statistics.median(times[name]) * 1000:8.1f} ms   slowest {max(times[name]) * 1000:8.1f} ms")


def ratio(a, b):
    per = [x / y for x, y in zip(times[a], times[b])]
    print(f"  {a} / {b}: median {statistics.median(per):.2f}x, slowest round {max(per):.2f}x")


for prefix in [""] + (["before: "] if args.before else []):
    ratio(f"{prefix}-f 3, rows", f"{prefix}default, rows")
    ratio(f"{prefix}-f 3, rows", f"{prefix}default, text")
    ratio(f"{prefix}-f 4, rows", f"{prefix}default, rows")
    ratio(f"{prefix}one thread -f 3, rows", f"{prefix}one thread default, rows")
    ratio(f"{prefix}one thread -f 4, rows", f"{prefix}one thread default, rows")
if args.before:
    for name in runs(exe, ""):
        ratio(name, "before: " + name)
