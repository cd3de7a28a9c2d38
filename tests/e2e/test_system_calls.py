"""What a normal run asks of the system once it starts reading (strace).

    pytest tests/e2e/test_system_calls.py --programs FOLDER

From its first read on, a run on a file holding more than it uses may make
only the calls of its end step: reads of standard input, at most two fstat
(under any of the C library's names for it), at most one seek that gives the
rest back, exactly one write of the whole output, the close of standard
output, and its exit, last. No buffer set-up, no allocation, no second
write. exercicio2 may ask once whether its output is a terminal (ioctl), as
its notice is not ASCII. With one file as standard input and output
(prog <> file >&0), the one write is a positioned write at the file's end,
after one more fstat, which tells where that end is. The order of the calls
and the C library's choice of names are left free. Skipped where strace is
not installed, or where it cannot trace (seccomp, Yama's ptrace_scope): a
session fixture traces true once first.
"""

import collections
import os
import re
import shutil
import subprocess
import tempfile

import pytest

from support import clean_environment

pytestmark = pytest.mark.usefixtures("runs_directly", "tracing")

CALL = re.compile(r"^(?:\d+ +)?([a-z_0-9]+)\((\d*)")
FSTAT = {"fstat", "newfstatat", "statx", "fstat64", "fstatat64"}
EXIT = {"exit", "exit_group"}
WRITE = {"write", "pwrite64", "pwrite"}
END_STEP = {"read", "lseek", "_llseek", "close"} | WRITE | FSTAT | EXIT

RUNS = [
    ("exercicio1", b"25 3 20 -4 100 7\n", set()),
    ("exercicio3", b"5 5 5 5 5 5\n", set()),
    ("exercicio4", b"10 20 30 40 100 7\n", set()),
    ("exercicio5", b"1 2 -3 0 0 9\n", set()),
    ("exercicio2", b"7 8\n", {"ioctl"}),
]
CASES = pytest.mark.parametrize("program, data, also_allowed", RUNS, ids=[program for program, _, _ in RUNS])


@pytest.fixture(scope="session")
def tracing():
    """Skips, with strace's own words, where strace is missing or this machine refuses to trace."""
    if shutil.which("strace") is None:
        pytest.skip("needs strace (Debian: strace)")
    probe = subprocess.run(["strace", "-qq", "-o", os.devnull, "true"], capture_output=True, text=True, timeout=60,
                           check=False, env=clean_environment())
    if probe.returncode != 0:
        said = "; ".join(probe.stderr.split("\n")).strip("; ") or "nothing on standard error"
        pytest.skip(f"tracing is refused here (seccomp, or Yama's ptrace_scope): strace true exits with "
                    f"{probe.returncode}: {said}")


def calls_from_first_read(program, data, shared=False):
    """(name, first argument) of each system call of program (a path) from the first read of standard
    input on; with shared, the input file is standard output too."""
    with tempfile.TemporaryDirectory(prefix="e2e-strace-") as work:
        path = os.path.join(work, "input")
        with open(path, "wb") as f:
            f.write(data)
        trace = os.path.join(work, "trace")
        with open(path, "r+b" if shared else "rb") as stdin:
            subprocess.run(["strace", "-qq", "-o", trace, program], stdin=stdin,
                           stdout=stdin if shared else subprocess.DEVNULL, stderr=subprocess.PIPE, cwd=work,
                           timeout=60, check=True, env=clean_environment())
        with open(trace, encoding="utf-8", errors="replace") as f:
            calls = [m.groups() for m in map(CALL.match, f) if m]
    first = next((i for i, call in enumerate(calls) if call == ("read", "0")), None)
    return calls[first:] if first is not None else []


def problems(calls, also_allowed, write="write", most_fstat=2):
    """What is wrong with the calls of a normal run's end, if anything: its one write is a call of the
    name write, and it asks fstat at most most_fstat times."""
    if not calls:
        return ["no read of standard input in the trace"]
    names = collections.Counter(name for name, _ in calls)
    found = []
    others = sorted(set(names) - END_STEP - also_allowed)
    if others:
        found.append(f"calls beyond the end step's: {others}")
    writes = [(name, fd) for name, fd in calls if name in WRITE]
    if writes != [(write, "1")]:
        found.append(f"writes {writes}, expected one {write} to 1")
    reads = {fd for name, fd in calls if name == "read"}
    if reads != {"0"}:
        found.append(f"reads of descriptors {sorted(reads)}, expected 0 alone")
    if sum(names[n] for n in FSTAT) > most_fstat:
        found.append(f"{sum(names[n] for n in FSTAT)} fstat calls, at most {most_fstat} expected")
    if names["lseek"] + names["_llseek"] > 1:
        found.append("more than one seek")
    closes = [fd for name, fd in calls if name == "close"]
    if closes != ["1"]:
        found.append(f"closes of descriptors {closes}, expected standard output's alone")
    if calls[-1][0] not in EXIT:
        found.append(f"the last call is {calls[-1][0]}, not the exit")
    return found


@CASES
def test_a_normal_run_makes_only_the_end_steps_calls(programs, program, data, also_allowed):
    calls = calls_from_first_read(programs.path(program), data)
    assert problems(calls, also_allowed) == [], f"calls: {[name for name, _ in calls]}"


@CASES
def test_one_file_as_both_adds_one_fstat_and_writes_at_the_end(programs, program, data, also_allowed):
    calls = calls_from_first_read(programs.path(program), data, shared=True)
    assert problems(calls, also_allowed, "pwrite64", 3) == [], f"calls: {[name for name, _ in calls]}"
