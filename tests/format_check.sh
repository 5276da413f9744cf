#!/bin/sh
# Every C and C++ source of the tree is in the style of .clang-format.
cd "${1:-$(dirname "$0")/..}" || exit 2
git ls-files '*.cpp' '*.h' '*.c' | grep -v '^tests/fixtures/' | xargs clang-format --dry-run --Werror
