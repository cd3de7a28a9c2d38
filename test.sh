#!/usr/bin/env bash
# Builds everything and runs the whole test suite, one workflow preset a leg
# (CMakePresets.json: configure with the tests on, build, test): the native
# build, then the 32-bit Windows build under wine and the Linux builds for
# arm64, armhf and i386 where their packages are installed (.ci/packages).
# It builds no Debian package and none of the tests labelled package: those
# are CI's (.ci/run). As root on Debian it installs what the native build
# and tests need (debian/control's Build-Depends). For the legs it cannot
# run it prints one install line; with --require-every-leg (as CI runs it),
# a leg that cannot run is a failure.
set -euo pipefail
cd "$(dirname "$0")"
source .ci/common.sh
every_leg=no
case ${1:-} in
  --require-every-leg) every_leg=yes ;;
  "") ;;
  *) echo "usage: $0 [--require-every-leg]" >&2; exit 2 ;;
esac

debian=no
command -v dpkg-query >/dev/null && command -v apt-get >/dev/null && debian=yes

# A build/ left by another user (sudo ./test.sh leaves root's) cannot be
# written by this one: say so and what to do, before any leg fails on it.
if [[ $(id -u) != 0 && -d build ]]; then
  foreign=$(find build ! -user "$(id -u)" -print -quit 2>/dev/null || true)
  if [[ -n $foreign ]]; then
    owner=$(ls -ld "$foreign" | awk '{print $3}')
    echo "test.sh: build/ holds files of $owner (such as $foreign), left by a run as $owner (sudo ./test.sh)," \
         "which this user cannot replace: remove them with 'sudo rm -rf build', or make them yours with" \
         "'sudo chown -R $(id -un): build', then run ./test.sh again" >&2
    exit 1
  fi
fi

installed() { dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -q 'install ok installed'; }
# The packages of the legs that cannot run here, for one install line.
missing_legs=()
missing_packages=()
# have_leg LEG WHAT: whether every package of the leg is installed (off
# Debian, where test.sh cannot tell, no leg is); if not, says so, notes what
# is missing, and returns 1.
have_leg() {
  local packages=() missing=() package
  while read -r package; do packages+=("$package"); done < <(ci_packages "$1")
  if [[ $debian == yes ]]; then
    for package in "${packages[@]}"; do
      installed "$package" || missing+=("$package")
    done
    ((${#missing[@]})) || return 0
    echo "test.sh: SKIPPED $2: missing ${missing[*]}"
  else
    missing=("${packages[@]}")
    echo "test.sh: SKIPPED $2: test.sh looks for Debian's packages, and this system has no dpkg and apt"
  fi
  missing_legs+=("$1")
  missing_packages+=("${missing[@]}")
  return 1
}

# The native build's packages: debian/control's Build-Depends, which
# dpkg-checkbuilddeps checks and apt-get build-dep installs. Off Debian,
# configure's find_package says what is missing.
if [[ $debian == yes ]] && ! { command -v dpkg-checkbuilddeps >/dev/null && dpkg-checkbuilddeps 2>/dev/null; }; then
  if [[ $(id -u) == 0 ]]; then
    echo "test.sh: installing the native build's packages (apt-get build-dep ./)"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq --no-install-recommends ./
  else
    command -v dpkg-checkbuilddeps >/dev/null && dpkg-checkbuilddeps || true
    echo "test.sh: the native build's packages are missing; install them with:" \
         "sudo apt-get update && sudo apt-get build-dep -y --no-install-recommends ./" >&2
    exit 1
  fi
fi

# Every build and test run of the workflows uses every CPU there is.
jobs=$(nproc 2>/dev/null || echo 2)
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$jobs}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$jobs}

# The legs that run here: preset, what the leg is.
legs=("default|native build")
if have_leg windows "the 32-bit Windows leg"; then
  legs+=("windows|32-bit Windows build, tested under wine")
fi
for arch in arm64 armhf i386; do
  how="under qemu-user"
  [[ $arch != i386 ]] || how="natively on amd64"
  if have_leg "linux-$arch" "the linux-$arch leg"; then
    legs+=("linux-$arch|linux-$arch: cross-compiled, tested $how")
  fi
done
# One line installs what every leg skipped here needs.
if ((${#missing_legs[@]})); then
  # shellcheck disable=SC2046 # package names, one word each, named once
  echo "test.sh: the legs ${missing_legs[*]} need, on Debian 12:" \
       "$(ci_install_line $(printf '%s\n' "${missing_packages[@]}" | awk '!seen[$0]++'))"
  if [[ $every_leg == yes ]]; then
    echo "test.sh: --require-every-leg, and ${missing_legs[*]} cannot run here" >&2
    exit 1
  fi
fi

# Every leg at once, each its workflow preset, with its output in
# build/<preset>.log: much of a leg waits (configure's checks, the programs'
# waits in the cases) while another's work can use the CPUs. Each log is
# shown in the order above once its leg has ended.
mkdir -p build
trap 'jobs_stop; exit 130' INT TERM  # the legs with test.sh
presets=()
for leg in "${legs[@]}"; do
  preset=${leg%%|*}
  presets+=("$preset")
  echo "== ${leg#*|}: cmake --workflow --preset $preset"
  rm -f "$(ci_test_log "$preset")"  # the skips listed below are this run's
  job_start "$preset" "build/$preset.log" cmake --workflow --preset "$preset"
done
failed=()
for preset in "${presets[@]}"; do
  job_finish "$preset" || failed+=("$preset")
done

# The tests that skipped in this run, and what would run them.
skipped=$(ci_skipped "${presets[@]}")
if [[ -n $skipped ]]; then
  echo "test.sh: skipped tests:"
  echo "$skipped"
fi
if ((${#failed[@]})); then
  echo "test.sh: FAILED legs: ${failed[*]}" >&2
  exit 1
fi
