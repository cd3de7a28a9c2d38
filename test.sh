#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the native build, then the
# 32-bit Windows build under wine when its cross compiler and a 32-bit wine
# are here, then the Linux builds for arm64, armhf and i386 when their cross
# compilers, qemu-user and the target's C library are here. As root on Debian
# it installs what the native build and tests need. With CI=true, warnings
# are errors and every leg is required.
set -euo pipefail
cd "$(dirname "$0")"
test_sh_started=$(date +%s)  # for the summary of skipped tests at the end

# The native build and its tests; dpkg-dev, build-essential (which
# dpkg-buildpackage asks for) and debhelper build the Debian package in the
# install tests.
native_packages=(cmake make g++ libgtest-dev python3 dpkg-dev build-essential debhelper)
# strip-nondeterminism gives the .zip its fixed form.
windows_packages=(g++-mingw-w64-i686 wine wine32:i386 strip-nondeterminism)

installed() { dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -q 'install ok installed'; }
as_root=""  # what the install hints put before each command
[[ $(id -u) == 0 ]] || as_root="sudo "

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
      echo "test.sh: install them with: sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
      exit 1
    fi
  fi
  windows_leg() {
    command -v i686-w64-mingw32-g++ >/dev/null && installed wine && installed wine32:i386 &&
      command -v strip-nondeterminism >/dev/null
  }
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
    trap 'rm -rf "$probe"' EXIT
    printf 'cmake_minimum_required(VERSION 3.25)\nproject(probe CXX)\nfind_package(GTest REQUIRED)\n' >"$probe/CMakeLists.txt"
    cmake -S "$probe" -B "$probe/build" >/dev/null 2>&1 || missing+=("GoogleTest (its CMake package, GTestConfig.cmake)")
    rm -rf "$probe"
    trap - EXIT
  fi
  if ((${#missing[@]})); then
    printf 'test.sh: missing: %s\n' "${missing[@]}" >&2
    exit 1
  fi
  windows_leg() {
    command -v i686-w64-mingw32-g++ >/dev/null && command -v wine >/dev/null && command -v strip-nondeterminism >/dev/null
  }
fi

werror=OFF
if [[ ${CI:-} == true ]]; then
  werror=ON
fi
jobs=$(nproc 2>/dev/null || echo 2)

# One leg: configure with the tests on, whatever an earlier configure (such
# as the build-and-run command) cached, build, run the tests, and say how
# long it took.
leg() {  # preset, what the leg is
  local start=$SECONDS
  echo "== $2"
  cmake --preset "$1" -DEXERCICIOS_TESTS=ON -DEXERCICIOS_WERROR=$werror
  cmake --build --preset "$1" -j "$jobs"
  ctest --preset "$1" -j "$jobs"
  echo "== $2: passed in $((SECONDS - start)) s"
}

leg default "native build"

if windows_leg; then
  leg windows "32-bit Windows build, tested under wine"
elif [[ ${CI:-} == true ]]; then
  echo "test.sh: the Windows leg needs i686-w64-mingw32-g++, a 32-bit wine and strip-nondeterminism (${windows_packages[*]})" >&2
  exit 1
else
  echo "test.sh: SKIPPED the 32-bit Windows leg: i686-w64-mingw32-g++, a 32-bit wine or strip-nondeterminism is missing" \
       "(Debian: ${as_root}dpkg --add-architecture i386 && ${as_root}apt-get update &&" \
       "${as_root}apt-get install -y --no-install-recommends ${windows_packages[*]})"
fi

# The Linux legs for other architectures: preset, Debian architecture, GNU
# triplet, and the qemu-user program that runs them (none: i386 runs natively
# on amd64).
cross_legs=(
  "linux-arm64 arm64 aarch64-linux-gnu qemu-aarch64-static"
  "linux-armhf armhf arm-linux-gnueabihf qemu-arm-static"
  "linux-i386 i386 i686-linux-gnu $([[ $(uname -m) == x86_64 ]] || echo qemu-i386-static)"
)
for cross_leg in "${cross_legs[@]}"; do
  read -r preset arch triplet runner <<<"$cross_leg"
  # The cross compilers and what else dpkg-buildpackage needs to build the
  # target's .deb (crossbuild-essential-<arch>), qemu-user, the target's own
  # C and C++ libraries (the tests run with them, and dpkg-shlibdeps reads
  # the C library's symbols), and GoogleTest's sources to build the unit
  # tests for the target.
  packages=("crossbuild-essential-$arch" ${runner:+qemu-user-static} "libc6:$arch" "libstdc++6:$arch" googletest)
  missing=()
  command -v "$triplet-g++" >/dev/null || missing+=("$triplet-g++")
  [[ -z $runner ]] || command -v "$runner" >/dev/null || missing+=("$runner")
  if command -v dpkg-query >/dev/null; then
    for package in "crossbuild-essential-$arch" "libc6:$arch" "libstdc++6:$arch"; do
      installed "$package" || missing+=("$package")
    done
  fi
  [[ -f /usr/src/googletest/CMakeLists.txt ]] || missing+=("GoogleTest's sources (/usr/src/googletest)")
  if ((${#missing[@]})); then
    hint="(Debian: ${as_root}dpkg --add-architecture $arch && ${as_root}apt-get update &&"
    hint+=" ${as_root}apt-get install -y --no-install-recommends ${packages[*]})"
    if [[ ${CI:-} == true ]]; then
      echo "test.sh: the $preset leg needs ${missing[*]} $hint" >&2
      exit 1
    fi
    echo "test.sh: SKIPPED the $preset leg: missing ${missing[*]} $hint"
    continue
  fi
  how=natively
  [[ -z $runner ]] || how="under $runner"
  leg "$preset" "$preset: cross-compiled, tested $how"
done

# The tests that skipped in this run, and what would run them: each says so
# in a line with "SKIPPED" in the CTest log of its leg.
skipped=()
for log in build/*/Testing/Temporary/LastTest.log; do
  [[ -f $log && $(stat -c %Y "$log" 2>/dev/null || stat -f %m "$log") -ge $test_sh_started ]] || continue
  leg=${log#build/}
  leg=${leg%%/*}
  while IFS= read -r line; do
    skipped+=("$leg: $line")
  done < <(grep -h 'SKIPPED' "$log" | sort -u)
done
if ((${#skipped[@]})); then
  echo "test.sh: skipped tests:"
  printf '  %s\n' "${skipped[@]}"
fi
