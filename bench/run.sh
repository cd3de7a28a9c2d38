#!/usr/bin/env bash
# Measures exercicio1 against bench/baseline.c, a plain C program doing the
# same with scanf and puts. Both are built here with the same compiler (GCC),
# optimisation (-O3) and linking (dynamic, against the C library only).
#
#   bench/run.sh [MEGABYTES]      (default 200)
#
# Needs valgrind (callgrind) and GNU time (/usr/bin/time, Debian's "time").
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
command -v valgrind >/dev/null || missing+=(valgrind)
/usr/bin/time --version 2>&1 | grep -q GNU || missing+=(time)
if ((${#missing[@]})); then
  echo "bench: needs valgrind and GNU time as /usr/bin/time; missing: ${missing[*]}" >&2
  as_root=""
  [[ $(id -u) == 0 ]] || as_root="sudo "
  echo "bench: on Debian: ${as_root}apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
size_mb=${1:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cc=${CC:-gcc}
cxx=${CXX:-g++}
echo "building with $($cxx --version | head -1)" >&2
cmake -S . -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build "$work/build" --target exercicio1 >/dev/null
cp "$work/build/programs/exercicio1" "$work/exercicio1"
"$cc" -O3 -o "$work/baseline" bench/baseline.c

numbers="25 3 20 -4 100"
printf '%s\n' "$numbers" >"$work/small"
head -c "$((size_mb * 1000 * 1000))" /dev/zero | tr '\0' '0' >"$work/zeros"
printf '%s\n' "$numbers" >>"$work/zeros"
head -c "$((size_mb * 1000 * 1000))" /dev/zero | tr '\0' ' ' >"$work/blanks"
printf '%s\n' "$numbers" >>"$work/blanks"

# Both programs must agree before anything is timed.
for input in small zeros blanks; do
  if ! cmp -s <("$work/exercicio1" <"$work/$input") <("$work/baseline" <"$work/$input"); then
    echo "bench: the outputs differ on $input" >&2
    exit 1
  fi
done

instructions() {  # instructions executed from start to exit
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" <"$work/small" 2>&1 >/dev/null |
    awk '/Collected :/ {print $NF}'
}

# Prints "seconds kilobytes": the best wall-clock time of three runs, in
# milliseconds' precision, and the peak resident set size by GNU time.
timed() {
  local best="" start end seconds kb
  for _ in 1 2 3; do
    start=$(date +%s%N)
    "$1" <"$2" >/dev/null
    end=$(date +%s%N)
    seconds=$(awk -v ns="$((end - start))" 'BEGIN {printf "%.3f", ns / 1e9}')
    if [[ -z $best ]] || awk -v a="$seconds" -v b="$best" 'BEGIN {exit !(a < b)}'; then
      best=$seconds
    fi
  done
  kb=$(/usr/bin/time -f '%M' "$1" <"$2" 2>&1 >/dev/null | tail -1)
  echo "$best $kb"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b == 0) print "-"; else printf "%.3f", a / b}'; }

ours_i=$(instructions "$work/exercicio1")
base_i=$(instructions "$work/baseline")
read -r ours_zt ours_zm < <(timed "$work/exercicio1" "$work/zeros")
read -r base_zt base_zm < <(timed "$work/baseline" "$work/zeros")
read -r ours_bt ours_bm < <(timed "$work/exercicio1" "$work/blanks")
read -r base_bt base_bm < <(timed "$work/baseline" "$work/blanks")

printf '| measure | exercicio1 | C baseline | ratio | target |\n'
printf '|---|---|---|---|---|\n'
printf '| instructions, start to exit, on "%s" | %s | %s | %s | at most 1.00 |\n' \
  "$numbers" "$ours_i" "$base_i" "$(ratio "$ours_i" "$base_i")"
printf '| time on %s MB of zeros before the first number | %s s | %s s | %s | at most 0.50 |\n' \
  "$size_mb" "$ours_zt" "$base_zt" "$(ratio "$ours_zt" "$base_zt")"
printf '| peak memory on %s MB of zeros | %s KiB | %s KiB | %s | under 4096 KiB |\n' \
  "$size_mb" "$ours_zm" "$base_zm" "$(ratio "$ours_zm" "$base_zm")"
printf '| time on %s MB of spaces before the first number | %s s | %s s | %s | at most 0.50 |\n' \
  "$size_mb" "$ours_bt" "$base_bt" "$(ratio "$ours_bt" "$base_bt")"
printf '| peak memory on %s MB of spaces | %s KiB | %s KiB | %s | under 4096 KiB |\n' \
  "$size_mb" "$ours_bm" "$base_bm" "$(ratio "$ours_bm" "$base_bm")"
