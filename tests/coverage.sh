#!/usr/bin/env bash
# Line and branch coverage of common/ and programs/ by the native test suite:
# builds with gcov's instrumentation (the coverage preset: EXERCICIOS_COVERAGE,
# in build/coverage), runs every test, and prints gcovr's figures per file,
# lines then branches.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v gcovr >/dev/null; then
  as_root=""
  [[ $(id -u) == 0 ]] || as_root="sudo "
  echo "coverage: gcovr is missing (Debian: ${as_root}apt-get install -y --no-install-recommends gcovr)" >&2
  exit 1
fi
cmake --preset coverage -DEXERCICIOS_TESTS=ON
cmake --build --preset coverage -j "$(nproc 2>/dev/null || echo 2)"
find build/coverage -name '*.gcda' -delete  # this run's counts only
ctest --preset coverage

report=(gcovr --root . --filter 'common/' --filter 'programs/' build/coverage)
"${report[@]}"
"${report[@]}" --branches --print-summary
