#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks that every C++ source of the tree is formatted as .clang-format says
# (clang-format --dry-run -Werror); prints the places that differ. To format:
#   git ls-files '*.cpp' '*.h' | xargs clang-format -i
set -eu
cd "$(dirname "$0")/.."
format="${CLANG_FORMAT:-clang-format}"
command -v "$format" >/dev/null || { echo "check-format: $format not found (tools/install-deps.sh test)" >&2; exit 1; }
files=$(git ls-files '*.cpp' '*.h' 2>/dev/null || find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
# shellcheck disable=SC2086
if "$format" --dry-run -Werror $files 2>"${TMPDIR:-/tmp}/check-format.$$"; then
  rm -f "${TMPDIR:-/tmp}/check-format.$$"
  echo "formatting: $(echo "$files" | wc -w) files as .clang-format says"
else
  head -60 "${TMPDIR:-/tmp}/check-format.$$"
  n=$(grep -c 'error:' "${TMPDIR:-/tmp}/check-format.$$" || true)
  rm -f "${TMPDIR:-/tmp}/check-format.$$"
  echo "check-format: $n places differ from .clang-format (format with: git ls-files '*.cpp' '*.h' | xargs $format -i)" >&2
  exit 1
fi
