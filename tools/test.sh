#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds and runs every test: the release build (with warnings as errors), the number
# tests once more with the software extended arithmetic forced, the sanitizer build,
# the thread sanitizer on the adding run, its workers, the pipe reader and tallora-sum,
# and a short run of every fuzz target; then builds the Debian package and checks it
# with lintian, checks the installed tree with appstreamcli (validate, compose), and
# last the formatting.
# Installs the Debian packages it needs first.
set -eu
cd "$(dirname "$0")/.."
tools/install-deps.sh test
unset XDG_CURRENT_DESKTOP || true

step() { printf '\n==== %s\n' "$*"; }

step "release build and tests"
cmake --preset release -DTALLORA_WERROR=ON
cmake --build --preset release
ctest --preset release

step "number tests with the software extended arithmetic forced"
cmake --preset soft
cmake --build --preset soft
ctest --preset soft

step "sanitizer build and tests (address, undefined)"
cmake --preset sanitize
cmake --build --preset sanitize
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp" ctest --preset sanitize

step "thread sanitizer: the adding run, its workers, the pipe reader, tallora-sum"
cmake --preset tsan
cmake --build --preset tsan
ctest --preset tsan

step "fuzz targets, bounded"
cmake --preset fuzz
cmake --build --preset fuzz
for f in build/fuzz/tests/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  corpus="tests/fuzz/corpus/${name#fuzz_}"
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
  echo "-- $name"
  mkdir -p "$work.out"
  "$f" -max_total_time="${TALLORA_FUZZ_SECONDS:-15}" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$work.out/" "$work" >"$work.log" 2>&1 \
    || { tail -40 "$work.log"; for a in "$work.out"/*; do [ -f "$a" ] && { echo "input $a:"; od -c "$a" | head -20; }; done; exit 1; }
  tail -1 "$work.log"
  rm -rf "$work" "$work.log" "$work.out"
done

step "Debian package (lintian), AppStream metadata and catalogue (appstreamcli)"
sh tools/check-package.sh build/release

# Last: the formatting of the C++ sources (clang-format, .clang-format).
step "formatting"
sh tools/check-format.sh
step "all tests passed"
