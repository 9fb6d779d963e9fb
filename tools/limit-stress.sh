#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the window's "Zahlen addieren..." and "Zahlen speichern..." on an 8-million-line
# text in many fresh processes under address-space limits, several at a time, and counts
# how each ended: "done" (the whole list), "refused" (the memory message, both texts
# kept), or anything else (a crash, a hang, a wrong list), which is a fault.
#
#   tools/limit-stress.sh [-b BUILD_DIR] [-n RUNS] [-p PARALLEL] [-l "MiB MiB ..."] [-w BUSY]
#
# BUILD_DIR must hold tests/app/commands_under_limit (the release build); default
# build/release. RUNS fresh processes per limit (default 40), PARALLEL at a time
# (default 8), the limits in MiB (default "480 500 520 560 700 800 1000"), and BUSY busy
# loops beside them to load the machine (default 0). Exit status 1 if any run ended
# otherwise than "done" or "refused".
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build/release"
runs=40
parallel=8
limits="480 500 520 560 700 800 1000"
busy=0
while getopts b:n:p:l:w: opt; do
    case $opt in
    b) build=$OPTARG ;;
    n) runs=$OPTARG ;;
    p) parallel=$OPTARG ;;
    l) limits=$OPTARG ;;
    w) busy=$OPTARG ;;
    *) sed -n '3,14p' "$0"; exit 2 ;;
    esac
done
bin="$(cd "$build" && pwd)/tests/app/commands_under_limit"
[ -x "$bin" ] || { echo "missing $bin: build the release preset first" >&2; exit 1; }

work=$(mktemp -d)
loops=
cleanup() {
    for pid in $loops; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# The text of test_memory_limits: invoice-like lines, every seventh without a number.
python3 - "$work/text.txt" <<'PY'
import sys
with open(sys.argv[1], "w", newline="") as out:
    for start in range(0, 8_000_000, 100_000):
        out.write("".join(
            "Zwischentitel %07d\r\n" % i if i % 7 == 3 else
            "Pos %07d: %d.%03d,%02d EUR\r\n" % (i, i % 9, (i * 7) % 1000, i % 100)
            for i in range(start, start + 100_000)))
PY

export QT_QPA_PLATFORM=offscreen TALLORA_TEST_TEXT="$work/text.txt"
mkdir -p "$work/xdg" && chmod 700 "$work/xdg"
export XDG_RUNTIME_DIR="$work/xdg"
unset XDG_CURRENT_DESKTOP || true

# The list of an add without a limit, which every finished run must give.
TALLORA_TEST_LIST="$work/list.txt" "$bin" >"$work/whole" 2>"$work/whole.err"
case $(cat "$work/whole") in
list\ *) ;;
*) echo "the run without a limit did not give a list:" >&2; cat "$work/whole" "$work/whole.err" >&2; exit 1 ;;
esac
TALLORA_TEST_EXPECTED=$(sed 's/^list //' "$work/whole")
export TALLORA_TEST_EXPECTED

i=0
while [ "$i" -lt "$busy" ]; do
    sh -c 'while :; do :; done' &
    loops="$loops $!"
    i=$((i + 1))
done

faults=0
for mb in $limits; do
    dir="$work/$mb"
    mkdir -p "$dir"
    i=0
    while [ "$i" -lt "$runs" ]; do
        j=0
        batch=
        while [ "$j" -lt "$parallel" ] && [ "$i" -lt "$runs" ]; do
            (
                TALLORA_TEST_LIST="$dir/list$i.txt" timeout 120 sh -c "ulimit -v $((mb * 1024)); exec \"\$0\"" "$bin" \
                    >"$dir/out$i" 2>"$dir/err$i" || echo "exit $?" >>"$dir/out$i"
                rm -f "$dir/list$i.txt"
            ) &
            batch="$batch $!"
            i=$((i + 1))
            j=$((j + 1))
        done
        for pid in $batch; do wait "$pid" || true; done
    done
    done_=$(cat "$dir"/out* | grep -cx done || true)
    refused=$(cat "$dir"/out* | grep -cx refused || true)
    other=$((runs - done_ - refused))
    faults=$((faults + other))
    printf '%5s MiB: %3d done, %3d refused, %3d other   (load %s)\n' "$mb" "$done_" "$refused" "$other" \
        "$(cut -d' ' -f1-3 /proc/loadavg)"
    [ "$other" -eq 0 ] || for f in "$dir"/out*; do grep -qxE 'done|refused' "$f" || { echo "  $f:"; sed 's/^/    /' "$f" | head -5; }; done
done
[ "$faults" -eq 0 ]
