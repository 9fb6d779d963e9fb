#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Times tallora-sum --field against the default run, in rounds whose order rotates, and
prints medians, slowest rounds and the ratios of each round.

  bench/run-field-bench.py [BUILD_DIR] [LINES] [ROUNDS]

Makes the corpus with BUILD_DIR/bench/tallora-make-corpus (invoice-like lines) and turns
each line into a table row  Datum;"Text; Ref N";"Betrag";Saldo  whose third field is the
line's next-to-last word (on most lines its amount); -f 3 reads it. The default run is timed on the same rows and on the lines
they were made from.
"""
import os
import statistics
import subprocess
import sys
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build/release"
lines = int(sys.argv[2]) if len(sys.argv) > 2 else 10_000_000
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 9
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

commands = {
    "default, text": [exe, text],
    "default, rows": [exe, rows],
    "-f 3, rows": [exe, "-f", "3", rows],
    "one thread default, rows": [exe, "--threads", "1", rows],
    "one thread -f 3, rows": [exe, "--threads", "1", "-f", "3", rows],
}
names = list(commands)
times = {name: [] for name in names}
for r in range(rounds):
    for name in names[r % len(names):] + names[: r % len(names)]:
        start = time.perf_counter()
        subprocess.run(commands[name], stdout=subprocess.DEVNULL, check=True)
        times[name].append(time.perf_counter() - start)
print(f"{lines} lines, {rounds} rounds, load {os.getloadavg()[0]:.1f}")
for name in names:
    print(f"  {name:26s} median {statistics.median(times[name]) * 1000:8.1f} ms   slowest {max(times[name]) * 1000:8.1f} ms")


def ratio(a, b):
    per = [x / y for x, y in zip(times[a], times[b])]
    print(f"  {a} / {b}: median {statistics.median(per):.2f}x, slowest round {max(per):.2f}x")


ratio("-f 3, rows", "default, rows")
ratio("-f 3, rows", "default, text")
ratio("one thread -f 3, rows", "one thread default, rows")
