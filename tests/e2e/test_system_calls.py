"""What a normal run asks of the system once it starts reading (strace).

    pytest tests/e2e/test_system_calls.py --programs FOLDER --leg LEG [--faults-library PATH]

From its first read on, a run on a file holding more than it uses may make
only the calls of its end step: reads of standard input, at most two fstat
(under any of the C library's names for it), at most one seek that gives the
rest back, exactly one write of the whole output, the close of standard
output, and its exit, last. No buffer set-up, no allocation, no second
write. exercicio2 may ask once whether its output is a terminal (ioctl), as
its notice is not ASCII. With one file as standard input and output
(prog <> file >&0), the kernel is asked whether the two descriptors share
one open file (getpid, kcmp), and the one write is the kernel's append
(pwritev2 with RWF_APPEND) on standard output itself. Where kcmp is refused
(the fault library), the offsets and flags are read, and no offset but
standard input's, by the give-back, is moved. The order of the calls and
the C library's choice of names are left free. Skipped where strace is not
installed, or where it cannot trace (seccomp, Yama's ptrace_scope): a
session fixture traces true once first.
"""

import collections
import errno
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
WRITE = {"write", "pwrite64", "pwrite", "pwritev2"}
END_STEP = {"read", "lseek", "_llseek", "close"} | WRITE | FSTAT | EXIT
# With one file as both: the comparison of the two descriptors.
SHARED = {"getpid", "kcmp"}
# A seek's descriptor, offset and whence, as lseek and _llseek show them.
SEEK = re.compile(r"^(?:\d+ +)?(?:lseek\((\d+), (-?\d+), (SEEK_\w+)\)|_llseek\((\d+), (-?\d+), .*, (SEEK_\w+)\))")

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


def trace_from_first_read(program, work, data, shared=False, env=None):
    """The lines of strace's trace of program (a path), run in the folder work, from the first read of
    standard input on; with shared, the input file is standard output too; env is set in the program's
    environment alone."""
    path = os.path.join(work, "input")
    with open(path, "wb") as f:
        f.write(data)
    trace = os.path.join(work, "trace")
    settings = [f"-E{name}={value}" for name, value in (env or {}).items()]
    with open(path, "r+b" if shared else "rb") as stdin:
        run(["strace", "-qq", "-o", trace, *settings, program], stdin=stdin,
            stdout=stdin if shared else subprocess.DEVNULL, stderr=subprocess.PIPE, cwd=work, check=True)
    with open(trace, encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    first = next((i for i, line in enumerate(lines) if (m := CALL.match(line)) and m.groups()[:2] == ("read", "0")),
                 None)
    return lines[first:] if first is not None else []


def calls_from_first_read(program, work, data, shared=False):
    """(name, first argument, result) of each system call of program (a path), run in the folder work,
    from the first read of standard input on; with shared, the input file is standard output too."""
    return [m.groups() for m in map(CALL.match, trace_from_first_read(program, work, data, shared)) if m]


def problems(calls, also_allowed, shared=False):
    """What is wrong with the calls of a normal run's end, if anything: its one write is to standard
    output, with shared the kernel's append."""
    if not calls:
        return ["no read of standard input in the trace"]
    names = collections.Counter(name for name, _, _ in calls)
    found = []
    others = sorted(set(names) - END_STEP - also_allowed - (SHARED if shared else set()))
    if others:
        found.append(f"calls beyond the end step's: {others}")
    expected_write = ("pwritev2" if shared else "write", "1")
    writes = [(name, fd) for name, fd, _ in calls if name in WRITE]
    if writes != [expected_write]:
        found.append(f"writes {writes}, expected {expected_write}")
    reads = {fd for name, fd, _ in calls if name == "read"}
    if reads != {"0"}:
        found.append(f"reads of descriptors {sorted(reads)}, expected 0 alone")
    if sum(names[n] for n in FSTAT) > 2:
        found.append(f"{sum(names[n] for n in FSTAT)} fstat calls, at most 2 expected")
    if names["lseek"] + names["_llseek"] > 1:
        found.append("more than one seek")
    closes = [fd for name, fd, _ in calls if name == "close"]
    if closes != ["1"]:
        found.append(f"closes of descriptors {closes}, expected 1 alone")
    if calls[-1][0] not in EXIT:
        found.append(f"the last call is {calls[-1][0]}, not the exit")
    return found


def test_a_normal_run_makes_only_the_end_steps_calls(programs, tmp_path, program):
    calls = calls_from_first_read(programs.path(program), tmp_path, INPUTS.get(program, INPUTS["exercicio1"]))
    assert problems(calls, ALSO_ALLOWED.get(program, set())) == [], f"calls: {[name for name, _, _ in calls]}"


def test_one_file_as_both_asks_the_kernel_and_appends_with_the_kernels_append(programs, tmp_path, program):
    calls = calls_from_first_read(programs.path(program), tmp_path, INPUTS.get(program, INPUTS["exercicio1"]),
                                  shared=True)
    assert problems(calls, ALSO_ALLOWED.get(program, set()), shared=True) == [], \
        f"calls: {[name for name, _, _ in calls]}"


@pytest.mark.needs("faults")
@pytest.mark.parametrize("shared", [True, False], ids=["one file as both", "standard output elsewhere"])
def test_with_kcmp_refused_no_offset_is_moved_to_tell_a_shared_one(programs, faults_library, tmp_path, shared):
    """Every seek but the one give-back of standard input reads an offset (0 from SEEK_CUR): standard
    output's is read where it may be shared, and the one write is still the kernel's append there."""
    env = {"LD_PRELOAD": faults_library, "EXERCICIOS_KCMP_ERRNO": errno.EPERM}
    lines = trace_from_first_read(programs.path("exercicio3"), tmp_path, b"5 5 5 5 5 5\n", shared, env)
    seeks = [tuple(group for group in m.groups() if group is not None) for m in map(SEEK.match, lines) if m]
    moved = [seek for seek in seeks if seek[1:] != ("0", "SEEK_CUR")]
    assert moved == [("0", "-3", "SEEK_CUR")], f"seeks: {seeks}"
    assert [seek for seek in seeks if seek[0] == "1"] == ([("1", "0", "SEEK_CUR")] if shared else []), \
        f"standard output's offset read {'once' if shared else 'never'}: seeks {seeks}"
    writes = [m.groups()[:2] for m in map(CALL.match, lines) if m and m.groups()[0] in WRITE]
    assert writes == [("pwritev2" if shared else "write", "1")]
