#!/bin/sh
# Every C++ source keeps the one style in .clang-format.
cd "$(dirname "$0")/../.." || exit 2
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror || {
  echo "run: git ls-files '*.cpp' '*.h' | xargs clang-format -i"; exit 1; }
echo "every source is formatted"
