# Sourced by test.sh, .ci/run and tests/coverage.sh: the one reader of
# .ci/packages, and the one runner of jobs side by side. Bash 3.2 or later.

ci_packages_file="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/packages"

# ci_packages [LEG...]: the packages of the named legs of .ci/packages, of
# every leg when none is named, one a line.
ci_packages() {
  awk -v legs=" $* " '!/^#/ && NF && (legs == "  " || index(legs, " " $1 " ")) {
    for (i = 2; i <= NF; i++) print $i
  }' "$ci_packages_file"
}

# The foreign architectures that packages name (name:arch), one a line.
ci_architectures() { sed -n 's/^[^:]*://p' | sort -u; }

# The install line for a list of packages, with sudo in front for a user who
# is not root: the architectures added, apt's lists updated, the packages.
ci_install_line() {
  local as_root="" line="" arch
  [[ $(id -u) == 0 ]] || as_root="sudo "
  for arch in $(printf '%s\n' "$@" | ci_architectures); do
    line+="${as_root}dpkg --add-architecture $arch && "
  done
  echo "${line}${as_root}apt-get update && ${as_root}apt-get install -y --no-install-recommends $*"
}

# Jobs: each a command in the background, in a process group of its own (so
# that jobs_stop ends it whole), with its output in a log file, shown when
# job_finish waits for it. Job control (set -m, which gives each its group)
# is on only in the scripts that start jobs: in a script that is a job
# itself, such as tests/coverage.sh, it would put that script's commands in
# groups of their own, out of jobs_stop's reach.
job_names=()
job_pids=()
job_logs=()

# job_start NAME LOG COMMAND...: starts COMMAND (a command or a function),
# its LOG started afresh.
job_start() {
  local name=$1 log=$2
  shift 2
  set -m
  rm -f "$log"
  echo "== $name: started (output in $log)"
  (
    # The command in a subshell of its own, where a function stops at its
    # first failing command (set -e holds there, as it does not in "||").
    set +e
    started=$SECONDS
    (set -e; "$@")
    status=$?
    ((status != 0)) || echo "== $name: passed in $((SECONDS - started)) s"
    exit "$status"
  ) >"$log" 2>&1 </dev/null &
  job_names+=("$name")
  job_pids+=($!)
  job_logs+=("$log")
}

# job_finish NAME: waits for the job, shows its log, and returns its status.
job_finish() {
  local i status=0
  for i in "${!job_names[@]}"; do
    [[ ${job_names[i]} == "$1" && -n ${job_pids[i]} ]] || continue
    wait "${job_pids[i]}" || status=$?
    job_pids[i]=""
    cat "${job_logs[i]}"
    ((status == 0)) || echo "== $1: FAILED (exit status $status)"
    return "$status"
  done
  echo "job_finish: no job $1 running" >&2
  return 1
}

# jobs_stop: ends every job still running.
jobs_stop() {
  local pid
  for pid in "${job_pids[@]}"; do
    [[ -z $pid ]] || kill -- "-$pid" 2>/dev/null || true
  done
}

# ci_test_log PRESET: the log of the CTest run in build/PRESET, which each
# caller removes before the run, so that no earlier run's is read as its own.
ci_test_log() { echo "build/$1/Testing/Temporary/LastTest.log"; }

# ci_skipped PRESET...: the tests that skipped in the builds' CTest runs, and
# what they need: each says so in a line with "SKIPPED" in its CTest log.
ci_skipped() {
  local preset log line
  for preset in "$@"; do
    log=$(ci_test_log "$preset")
    [[ -f $log ]] || continue
    { grep -h 'SKIPPED' "$log" || true; } | sort -u | while IFS= read -r line; do
      echo "  $preset: $line"
    done
  done
}
