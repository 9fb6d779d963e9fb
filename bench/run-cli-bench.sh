#!/bin/sh
# Times tallora-sum against the line-count floor and against awk, in one hyperfine
# session on the same file, and prints the medians, the ratios and peak memory.
#
#   bench/run-cli-bench.sh [-b BUILD_DIR] [-n LINES] [-f crlf|lf] [-r RUNS]
#
# BUILD_DIR must hold tallora-sum and tallora-make-corpus (configure with
# -DTALLORA_BUILD_BENCH=ON and build both targets); default build/release.
# The corpus is generated once per size and format into BUILD_DIR/bench-corpus.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build="$here/../build/release"
lines=1000000
format=crlf
runs=10
while getopts b:n:f:r: opt; do
    case $opt in
    b) build=$OPTARG ;;
    n) lines=$OPTARG ;;
    f) format=$OPTARG ;;
    r) runs=$OPTARG ;;
    *) sed -n '2,10p' "$0"; exit 2 ;;
    esac
done
build=$(cd "$build" && pwd)
sum="$build/cli/tallora-sum"
gen="$build/bench/tallora-make-corpus"
for tool in "$sum" "$gen"; do
    [ -x "$tool" ] || { echo "missing $tool: build it first" >&2; exit 1; }
done
for tool in hyperfine mawk python3 /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done
awk_name=$(basename "$(readlink -f "$(command -v awk)")")

corpus_dir="$build/bench-corpus"
mkdir -p "$corpus_dir"
corpus="$corpus_dir/invoice-$lines-$format.txt"
if [ ! -s "$corpus" ]; then
    "$gen" "$lines" "$format" >"$corpus.tmp"
    mv "$corpus.tmp" "$corpus"
fi
bytes=$(wc -c <"$corpus")
cores=$(nproc)
echo "corpus: $corpus ($lines lines, $bytes bytes, $format); $cores cores; awk is $awk_name"

# The result lists must agree before anything is timed.
"$sum" --threads 1 --separator . "$corpus" >"$corpus_dir/one.out"
"$sum" --threads 0 --separator . "$corpus" >"$corpus_dir/all.out"
cmp -s "$corpus_dir/one.out" "$corpus_dir/all.out" || { echo "thread counts disagree" >&2; exit 1; }
tail -1 "$corpus_dir/one.out"
LC_ALL=C awk -f "$here/sum-last-number.awk" "$corpus" | tail -1
rm -f "$corpus_dir/one.out" "$corpus_dir/all.out"

json="$corpus_dir/hyperfine-$lines-$format.json"
hyperfine --style basic --warmup 2 --runs "$runs" --export-json "$json" \
    -n "tallora-sum 1 thread" "'$sum' --threads 1 '$corpus'" \
    -n "tallora-sum $cores threads" "'$sum' --threads 0 '$corpus'" \
    -n "wc -l" "wc -l '$corpus'" \
    -n "awk extraction ($awk_name)" "LC_ALL=C awk -f '$here/sum-last-number.awk' '$corpus'" \
    -n "mawk sum of \$NF" "LC_ALL=C mawk '{s+=\$NF} END{print s}' '$corpus'"

# Peak resident memory (kB) of one run each.
rss() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
rss1=$(rss "$sum" --threads 1 "$corpus")
rssn=$(rss "$sum" --threads 0 "$corpus")
rsso=$(rss "$sum" --threads 0 -o "$corpus_dir/saved.txt" "$corpus")
rm -f "$corpus_dir/saved.txt"

python3 - "$json" "$bytes" "$rss1" "$rssn" "$rsso" "$cores" <<'EOF'
import json, sys
path, size, rss1, rssn, rsso, cores = sys.argv[1], int(sys.argv[2]), *map(int, sys.argv[3:6]), sys.argv[6]
results = {r["command"]: r for r in json.load(open(path))["results"]}
med = {name: r["median"] for name, r in results.items()}
one = med["tallora-sum 1 thread"]
allc = med[f"tallora-sum {cores} threads"]
wc = med["wc -l"]
awk = next(v for k, v in med.items() if k.startswith("awk extraction"))
mawk = med["mawk sum of $NF"]
print()
for name, r in results.items():
    print(f"  {name:28s} median {r['median']*1000:9.1f} ms  (min {r['min']*1000:.1f}, max {r['max']*1000:.1f})")
print()
print(f"  awk extraction / tallora-sum 1 thread : {awk/one:7.1f}x   (target >= 20)")
print(f"  mawk $NF sum   / tallora-sum 1 thread : {mawk/one:7.2f}x   (target > 1)")
print(f"  tallora-sum {cores} threads / wc -l       : {allc/wc:7.2f}x   (target <= 5)")
print(f"  tallora-sum 1 thread / {cores} threads     : {one/allc:7.2f}x")
mb = size / 1024
print(f"  peak RSS: 1 thread {rss1/1024:.1f} MB, {cores} threads {rssn/1024:.1f} MB, "
      f"-o file {rsso/1024:.1f} MB; input {size/1048576:.1f} MB "
      f"(max {max(rss1, rssn, rsso)/mb:.2f}x input)")
EOF
