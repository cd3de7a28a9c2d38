#!/usr/bin/env bash
# Builds everything and runs the whole test suite, one workflow preset a leg
# (CMakePresets.json: configure with the tests on, build, test): the native
# build, then the 32-bit Windows build under wine and the Linux builds for
# arm64, armhf and i386 where their packages are installed (.ci/packages).
# It builds no package twice and no Debian package: that is CI's (the
# package label, .ci/run). As root on Debian it installs what the native
# build and tests need (debian/control's Build-Depends). With
# --require-every-leg (as CI runs it), a leg whose packages are missing is a
# failure.
set -euo pipefail
cd "$(dirname "$0")"
source .ci/common.sh
every_leg=no
case ${1:-} in
  --require-every-leg) every_leg=yes ;;
  "") ;;
  *) echo "usage: $0 [--require-every-leg]" >&2; exit 2 ;;
esac
test_sh_started=$(date +%s)  # for the summary of skipped tests at the end

debian=no
command -v dpkg-query >/dev/null && command -v apt-get >/dev/null && debian=yes

installed() { dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -q 'install ok installed'; }
# Whether every package of a leg is installed; if not, says so (a failure
# with --require-every-leg) with the commands that install them, and returns 1.
have_leg() {  # leg, what it is
  local packages=() missing=() hint package
  while read -r package; do packages+=("$package"); done < <(ci_packages "$1")
  if [[ $debian == yes ]]; then
    for package in "${packages[@]}"; do
      installed "$package" || missing+=("$package")
    done
    ((${#missing[@]})) || return 0
  fi
  hint="(Debian: $(ci_install_line "${packages[@]}"))"
  if [[ $debian == no ]]; then
    echo "test.sh: SKIPPED $2: test.sh looks for Debian's packages $hint"
  elif [[ $every_leg == yes ]]; then
    echo "test.sh: $2 needs ${missing[*]} $hint" >&2
    exit 1
  else
    echo "test.sh: SKIPPED $2: missing ${missing[*]} $hint"
  fi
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
  job_start "$preset" "build/$preset.log" cmake --workflow --preset "$preset"
done
failed=()
for preset in "${presets[@]}"; do
  job_finish "$preset" || failed+=("$preset")
done

# The tests that skipped in this run, and what would run them.
skipped=$(ci_skipped "$test_sh_started" "${presets[@]}")
if [[ -n $skipped ]]; then
  echo "test.sh: skipped tests:"
  echo "$skipped"
fi
if ((${#failed[@]})); then
  echo "test.sh: FAILED legs: ${failed[*]}" >&2
  exit 1
fi
