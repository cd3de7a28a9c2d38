#!/usr/bin/env bash
# Line and branch coverage of common/ and programs/ by the native test suite:
# the coverage workflow preset (gcov's instrumentation, EXERCICIOS_COVERAGE,
# in build/coverage: configure, build, every test), then gcovr's figures per
# file, lines then branches.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v gcovr >/dev/null; then
  as_root=""
  [[ $(id -u) == 0 ]] || as_root="sudo "
  packages=$(awk '$1 == "coverage" { $1 = ""; print substr($0, 2) }' .ci/packages)
  echo "coverage: gcovr is missing (Debian: ${as_root}apt-get install -y --no-install-recommends $packages)" >&2
  exit 1
fi
jobs=$(nproc 2>/dev/null || echo 2)
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$jobs}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$jobs}
# This run's counts only; and libgcov's complaints of this run (the coverage
# test preset sends them there).
if [[ -d build/coverage ]]; then
  find build/coverage -name '*.gcda' -delete
  rm -f build/coverage/gcov-errors.log
fi
cmake --workflow --preset coverage

report=(gcovr --root . --filter 'common/' --filter 'programs/' build/coverage)
"${report[@]}"
"${report[@]}" --branches --print-summary
