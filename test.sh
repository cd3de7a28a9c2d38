#!/usr/bin/env bash
# Builds everything and runs the whole test suite, one workflow preset a leg
# (CMakePresets.json: configure with the tests on, build, test): the native
# build, then the 32-bit Windows build under wine and the Linux builds for
# arm64, armhf and i386 where their packages are installed (.ci/packages).
# Each leg's packages.reproducible test runs where reprotest is installed.
# As root on Debian it installs what the native build and tests need
# (debian/control's Build-Depends). With CI=true, warnings are errors
# (CMakeLists.txt) and every leg is required.
set -euo pipefail
cd "$(dirname "$0")"
test_sh_started=$(date +%s)  # for the summary of skipped tests at the end

as_root=""  # what the install hints put before each command
[[ $(id -u) == 0 ]] || as_root="sudo "
debian=no
command -v dpkg-query >/dev/null && command -v apt-get >/dev/null && debian=yes

# The packages of a leg, from .ci/packages.
packages_of() { awk -v leg="$1" '$1 == leg { $1 = ""; print substr($0, 2) }' .ci/packages; }
installed() { dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -q 'install ok installed'; }
# Whether every package of a leg is installed; if not, says so (a failure
# under CI) with the commands that install them, and returns 1.
have_leg() {  # leg, what it is
  local packages missing=() arches=() hint package
  read -ra packages <<<"$(packages_of "$1")"
  if [[ $debian == yes ]]; then
    for package in "${packages[@]}"; do
      installed "$package" || missing+=("$package")
    done
    ((${#missing[@]})) || return 0
  fi
  for package in "${packages[@]}"; do
    [[ $package != *:* ]] || arches+=("${package#*:}")
  done
  hint="(Debian: "
  for arch in $(printf '%s\n' "${arches[@]}" | sort -u); do
    hint+="${as_root}dpkg --add-architecture $arch && "
  done
  hint+="${as_root}apt-get update && ${as_root}apt-get install -y --no-install-recommends ${packages[*]})"
  if [[ $debian == no ]]; then
    echo "test.sh: SKIPPED $2: test.sh looks for Debian's packages $hint"
  elif [[ ${CI:-} == true ]]; then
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

# Without reprotest no leg registers its packages.reproducible test.
have_leg reproducible "the reproducibility tests (packages.reproducible)" || true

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
pids=()
trap 'kill 0' INT TERM  # the legs with test.sh
for leg in "${legs[@]}"; do
  preset=${leg%%|*}
  echo "== ${leg#*|}: started (cmake --workflow --preset $preset, output in build/$preset.log)"
  (
    start=$SECONDS
    cmake --workflow --preset "$preset" && echo "== ${leg#*|}: passed in $((SECONDS - start)) s"
  ) >"build/$preset.log" 2>&1 &
  pids+=($!)
done
failed=()
for i in "${!legs[@]}"; do
  preset=${legs[i]%%|*}
  status=0
  wait "${pids[i]}" || status=$?
  cat "build/$preset.log"
  ((status == 0)) || { failed+=("$preset"); echo "== ${legs[i]#*|}: FAILED (exit status $status)"; }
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
if ((${#failed[@]})); then
  echo "test.sh: FAILED legs: ${failed[*]}" >&2
  exit 1
fi
