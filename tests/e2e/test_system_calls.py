"""What a normal run asks of the system once it starts reading (strace).

    pytest tests/e2e/test_system_calls.py --programs FOLDER --leg LEG

From its first read on, a run on a file holding more than it uses may make
only the calls of its end step: reads of standard input, at most two fstat
(under any of the C library's names for it), at most one seek that gives the
rest back, exactly one write of the whole output, the close of standard
output, and its exit, last. No buffer set-up, no allocation, no second
write. exercicio2 may ask once whether its output is a terminal (ioctl), as
its notice is not ASCII. With one file as standard input and output
(prog <> file >&0), the kernel is asked whether the two descriptors share
one open file (getpid, kcmp), and the one write goes through a descriptor of
its own opened for appending (fcntl, to see that standard output may write;
the open; the write; its close). The order of the calls and the C library's
choice of names are left free. Skipped where strace is not installed, or
where it cannot trace (seccomp, Yama's ptrace_scope): a session fixture
traces true once first.
"""

import collections
import os
import re
import shutil
import subprocess

import pytest

from support import run, said

pytestmark = [pytest.mark.needs("direct", "own-calls"), pytest.mark.usefixtures("tracing")]

CALL = re.compile(r"^(?:\d+ +)?([a-z_0-9]+)\((\d*)(?:.*= (-?\d+))?")
FSTAT = {"fstat", "newfstatat", "statx", "fstat64", "fstatat64"}
EXIT = {"exit", "exit_group"}
WRITE = {"write", "pwrite64", "pwrite"}
END_STEP = {"read", "lseek", "_llseek", "close"} | WRITE | FSTAT | EXIT
# With one file as both: the comparison of the two descriptors, and the appending descriptor.
SHARED = {"getpid", "kcmp", "fcntl", "fcntl64", "openat", "open"}

# What each program is given: more than it uses (six numbers, where a
# program not named here gets the first); exercicio2 an option and more.
INPUTS = {
    "exercicio1": b"25 3 20 -4 100 7\n",
    "exercicio3": b"5 5 5 5 5 5\n",
    "exercicio4": b"10 20 30 40 100 7\n",
    "exercicio5": b"1 2 -3 0 0 9\n",
    "exercicio2": b"7 8\n",
}
# The calls a program may make beside the end step's.
ALSO_ALLOWED = {"exercicio2": {"ioctl"}}


@pytest.fixture(scope="session")
def tracing():
    """Skips, with strace's own words, where strace is missing or this machine refuses to trace."""
    if shutil.which("strace") is None:
        pytest.skip("needs strace (Debian: strace)")
    probe = run(["strace", "-qq", "-o", os.devnull, "true"], text=True)
    if probe.returncode != 0:
        pytest.skip(f"tracing is refused here (seccomp, or Yama's ptrace_scope): strace true exits with "
                    f"{probe.returncode}: {said(probe)}")


def calls_from_first_read(program, work, data, shared=False):
    """(name, first argument, result) of each system call of program (a path), run in the folder work,
    from the first read of standard input on; with shared, the input file is standard output too."""
    path = os.path.join(work, "input")
    with open(path, "wb") as f:
        f.write(data)
    trace = os.path.join(work, "trace")
    with open(path, "r+b" if shared else "rb") as stdin:
        run(["strace", "-qq", "-o", trace, program], stdin=stdin, stdout=stdin if shared else subprocess.DEVNULL,
            stderr=subprocess.PIPE, cwd=work, check=True)
    with open(trace, encoding="utf-8", errors="replace") as f:
        calls = [m.groups() for m in map(CALL.match, f) if m]
    first = next((i for i, call in enumerate(calls) if call[:2] == ("read", "0")), None)
    return calls[first:] if first is not None else []


def problems(calls, also_allowed, shared=False):
    """What is wrong with the calls of a normal run's end, if anything: its one write is to standard
    output, or with shared to the one descriptor it opened, which it closes again."""
    if not calls:
        return ["no read of standard input in the trace"]
    names = collections.Counter(name for name, _, _ in calls)
    found = []
    others = sorted(set(names) - END_STEP - also_allowed - (SHARED if shared else set()))
    if others:
        found.append(f"calls beyond the end step's: {others}")
    opened = [result for name, _, result in calls if name in ("openat", "open")]
    if shared and len(opened) != 1:
        found.append(f"{len(opened)} descriptors opened, expected one to append with")
    written_to = opened[0] if shared and opened else "1"
    writes = [(name, fd) for name, fd, _ in calls if name in WRITE]
    if writes != [("write", written_to)]:
        found.append(f"writes {writes}, expected one write to {written_to}")
    reads = {fd for name, fd, _ in calls if name == "read"}
    if reads != {"0"}:
        found.append(f"reads of descriptors {sorted(reads)}, expected 0 alone")
    if sum(names[n] for n in FSTAT) > 2:
        found.append(f"{sum(names[n] for n in FSTAT)} fstat calls, at most 2 expected")
    if names["lseek"] + names["_llseek"] > 1:
        found.append("more than one seek")
    closes = [fd for name, fd, _ in calls if name == "close"]
    expected_closes = [written_to, "1"] if shared else ["1"]
    if closes != expected_closes:
        found.append(f"closes of descriptors {closes}, expected {expected_closes}")
    if calls[-1][0] not in EXIT:
        found.append(f"the last call is {calls[-1][0]}, not the exit")
    return found


def test_a_normal_run_makes_only_the_end_steps_calls(programs, tmp_path, program):
    calls = calls_from_first_read(programs.path(program), tmp_path, INPUTS.get(program, INPUTS["exercicio1"]))
    assert problems(calls, ALSO_ALLOWED.get(program, set())) == [], f"calls: {[name for name, _, _ in calls]}"


def test_one_file_as_both_asks_the_kernel_and_appends_through_a_descriptor_of_its_own(programs, tmp_path, program):
    calls = calls_from_first_read(programs.path(program), tmp_path, INPUTS.get(program, INPUTS["exercicio1"]),
                                  shared=True)
    assert problems(calls, ALSO_ALLOWED.get(program, set()), shared=True) == [], \
        f"calls: {[name for name, _, _ in calls]}"
