#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the native build, then the
# 32-bit Windows build under wine when its cross compiler and wine are here.
# As root on Debian it installs what the native build and tests need.
# With CI=true, warnings are errors and the Windows leg is required.
set -euo pipefail
cd "$(dirname "$0")"

native_packages=(cmake make g++ libgtest-dev python3)
windows_packages=(g++-mingw-w64-i686 wine wine32)

missing=()
if command -v dpkg-query >/dev/null; then
  for package in "${native_packages[@]}"; do
    dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
fi
if ((${#missing[@]})); then
  if [[ $(id -u) == 0 ]] && command -v apt-get >/dev/null; then
    echo "test.sh: installing ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "test.sh: missing packages: ${missing[*]} (sudo apt-get install ${missing[*]})" >&2
    exit 1
  fi
fi

werror=OFF
if [[ ${CI:-} == true ]]; then
  werror=ON
fi
jobs=$(nproc 2>/dev/null || echo 2)

echo "== native build"
cmake --preset default -DEXERCICIOS_WERROR=$werror
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

if command -v i686-w64-mingw32-g++ >/dev/null && command -v wine >/dev/null; then
  echo "== 32-bit Windows build, tested under wine"
  cmake --preset windows -DEXERCICIOS_WERROR=$werror
  cmake --build --preset windows -j "$jobs"
  ctest --preset windows -j "$jobs"
elif [[ ${CI:-} == true ]]; then
  echo "test.sh: the Windows leg needs i686-w64-mingw32-g++ and wine (${windows_packages[*]})" >&2
  exit 1
else
  echo "test.sh: SKIPPED the 32-bit Windows leg: i686-w64-mingw32-g++ or wine is missing" \
       "(Debian: dpkg --add-architecture i386; apt-get install ${windows_packages[*]})"
fi
