#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the native build, then the
# 32-bit Windows build under wine when its cross compiler and a 32-bit wine
# are here. As root on Debian it installs what the native build and tests
# need. With CI=true, warnings are errors and the Windows leg is required.
set -euo pipefail
cd "$(dirname "$0")"

native_packages=(cmake make g++ libgtest-dev python3 dpkg-dev file)
windows_packages=(g++-mingw-w64-i686 wine wine32:i386)

installed() { dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -q 'install ok installed'; }

if command -v dpkg-query >/dev/null && command -v apt-get >/dev/null; then
  missing=()
  for package in "${native_packages[@]}"; do
    installed "$package" || missing+=("$package")
  done
  if ((${#missing[@]})); then
    if [[ $(id -u) == 0 ]]; then
      echo "test.sh: installing ${missing[*]}"
      apt-get update -qq
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
    else
      echo "test.sh: missing packages: ${missing[*]}" >&2
      echo "test.sh: install them with: sudo apt-get install -y ${missing[*]}" >&2
      exit 1
    fi
  fi
  windows_leg() { command -v i686-w64-mingw32-g++ >/dev/null && installed wine && installed wine32:i386; }
else
  # Not Debian: name what is missing and stop.
  missing=()
  for tool in cmake make python3; do
    command -v "$tool" >/dev/null || missing+=("$tool")
  done
  compiler=yes
  command -v c++ >/dev/null || command -v g++ >/dev/null || command -v clang++ >/dev/null || compiler=no
  [[ $compiler == yes ]] || missing+=("a C++ compiler (g++ or clang++)")
  if command -v cmake >/dev/null && [[ $compiler == yes ]]; then
    probe=$(mktemp -d)
    printf 'cmake_minimum_required(VERSION 3.25)\nproject(probe CXX)\nfind_package(GTest REQUIRED)\n' >"$probe/CMakeLists.txt"
    cmake -S "$probe" -B "$probe/build" >/dev/null 2>&1 || missing+=("GoogleTest (its CMake package, GTestConfig.cmake)")
    rm -rf "$probe"
  fi
  if ((${#missing[@]})); then
    printf 'test.sh: missing: %s\n' "${missing[@]}" >&2
    exit 1
  fi
  windows_leg() { command -v i686-w64-mingw32-g++ >/dev/null && command -v wine >/dev/null; }
fi

werror=OFF
if [[ ${CI:-} == true ]]; then
  werror=ON
fi
jobs=$(nproc 2>/dev/null || echo 2)

# Tests on, whatever an earlier configure (such as the build-and-run command) cached.
echo "== native build"
cmake --preset default -DEXERCICIOS_TESTS=ON -DEXERCICIOS_WERROR=$werror
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

if windows_leg; then
  echo "== 32-bit Windows build, tested under wine"
  cmake --preset windows -DEXERCICIOS_TESTS=ON -DEXERCICIOS_WERROR=$werror
  cmake --build --preset windows -j "$jobs"
  ctest --preset windows -j "$jobs"
elif [[ ${CI:-} == true ]]; then
  echo "test.sh: the Windows leg needs i686-w64-mingw32-g++ and a 32-bit wine (${windows_packages[*]})" >&2
  exit 1
else
  echo "test.sh: SKIPPED the 32-bit Windows leg: i686-w64-mingw32-g++ or a 32-bit wine is missing" \
       "(Debian: dpkg --add-architecture i386 && apt-get update && apt-get install -y ${windows_packages[*]})"
fi
