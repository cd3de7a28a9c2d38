#!/bin/sh
# needs.sh TEST TOOL=PACKAGE[,PACKAGE...]... -- COMMAND...: runs COMMAND
# where every TOOL is on the path. Otherwise says which tool TEST needs and
# the Debian packages that give it, and exits with 77, which the tests
# labelled package take as skipped (SKIP_RETURN_CODE, tests/CMakeLists.txt).
set -eu
test=$1
shift
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  tool=${1%%=*}
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$test: SKIPPED: needs $tool (Debian: apt-get install $(echo "${1#*=}" | tr , ' '))"
    exit 77
  fi
  shift
done
shift
exec "$@"
