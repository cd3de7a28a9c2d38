#!/usr/bin/env bash
# Line and branch coverage of common/ and programs/ by the native test suite:
# the coverage workflow preset (gcov's instrumentation, EXERCICIOS_COVERAGE,
# in build/coverage: configure, build, every test), then gcovr's figures per
# file, lines then branches. Fails below the floors, which sit a little
# under what the suite reaches (docs/testing.md's table): a change that
# leaves code untested lowers them.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/common.sh
line_floor=96
branch_floor=91

if ! command -v gcovr >/dev/null; then
  mapfile -t packages < <(ci_packages coverage)
  echo "coverage: gcovr is missing (Debian: $(ci_install_line "${packages[@]}"))" >&2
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
"${report[@]}" --branches --print-summary --fail-under-line "$line_floor" --fail-under-branch "$branch_floor" || {
  echo "coverage: below the floor of ${line_floor}% of lines or ${branch_floor}% of branches" >&2
  exit 1
}
