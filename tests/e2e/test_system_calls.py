"""What a normal run asks of the system once it starts reading (strace).

    pytest tests/e2e/test_system_calls.py --programs FOLDER [--faults-library PATH]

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
import tempfile

import pytest

from support import clean_environment

pytestmark = pytest.mark.usefixtures("runs_directly", "tracing")

CALL = re.compile(r"^(?:\d+ +)?([a-z_0-9]+)\((\d*)(?:.*= (-?\d+))?")
FSTAT = {"fstat", "newfstatat", "statx", "fstat64", "fstatat64"}
EXIT = {"exit", "exit_group"}
WRITE = {"write", "pwrite64", "pwrite", "pwritev2"}
END_STEP = {"read", "lseek", "_llseek", "close"} | WRITE | FSTAT | EXIT
# With one file as both: the comparison of the two descriptors.
SHARED = {"getpid", "kcmp"}
# A seek's descriptor, offset and whence, as lseek and _llseek show them.
SEEK = re.compile(r"^(?:\d+ +)?(?:lseek\((\d+), (-?\d+), (SEEK_\w+)\)|_llseek\((\d+), (-?\d+), .*, (SEEK_\w+)\))")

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


def trace_from_first_read(program, data, shared=False, env=None):
    """The lines of strace's trace of program (a path) from the first read of standard input on; with
    shared, the input file is standard output too; env is set in the program's environment alone."""
    with tempfile.TemporaryDirectory(prefix="e2e-strace-") as work:
        path = os.path.join(work, "input")
        with open(path, "wb") as f:
            f.write(data)
        trace = os.path.join(work, "trace")
        settings = [f"-E{name}={value}" for name, value in (env or {}).items()]
        with open(path, "r+b" if shared else "rb") as stdin:
            subprocess.run(["strace", "-qq", "-o", trace, *settings, program], stdin=stdin,
                           stdout=stdin if shared else subprocess.DEVNULL, stderr=subprocess.PIPE, cwd=work,
                           timeout=60, check=True, env=clean_environment())
        with open(trace, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
    first = next((i for i, line in enumerate(lines) if (m := CALL.match(line)) and m.groups()[:2] == ("read", "0")),
                 None)
    return lines[first:] if first is not None else []


def calls_from_first_read(program, data, shared=False):
    """(name, first argument, result) of each system call of program (a path) from the first read of
    standard input on; with shared, the input file is standard output too."""
    return [m.groups() for m in map(CALL.match, trace_from_first_read(program, data, shared)) if m]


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


@CASES
def test_a_normal_run_makes_only_the_end_steps_calls(programs, program, data, also_allowed):
    calls = calls_from_first_read(programs.path(program), data)
    assert problems(calls, also_allowed) == [], f"calls: {[name for name, _, _ in calls]}"


@CASES
def test_one_file_as_both_asks_the_kernel_and_appends_with_the_kernels_append(programs, program, data, also_allowed):
    calls = calls_from_first_read(programs.path(program), data, shared=True)
    assert problems(calls, also_allowed, shared=True) == [], f"calls: {[name for name, _, _ in calls]}"


@pytest.mark.parametrize("shared", [True, False], ids=["one file as both", "standard output elsewhere"])
def test_with_kcmp_refused_no_offset_is_moved_to_tell_a_shared_one(programs, faults_library, shared):
    """Every seek but the one give-back of standard input reads an offset (0 from SEEK_CUR): standard
    output's is read where it may be shared, and the one write is still the kernel's append there."""
    env = {"LD_PRELOAD": faults_library, "EXERCICIOS_KCMP_ERRNO": errno.EPERM}
    lines = trace_from_first_read(programs.path("exercicio3"), b"5 5 5 5 5 5\n", shared, env)
    seeks = [tuple(group for group in m.groups() if group is not None) for m in map(SEEK.match, lines) if m]
    moved = [seek for seek in seeks if seek[1:] != ("0", "SEEK_CUR")]
    assert moved == [("0", "-3", "SEEK_CUR")], f"seeks: {seeks}"
    assert [seek for seek in seeks if seek[0] == "1"] == ([("1", "0", "SEEK_CUR")] if shared else []), \
        f"standard output's offset read {'once' if shared else 'never'}: seeks {seeks}"
    writes = [m.groups()[:2] for m in map(CALL.match, lines) if m and m.groups()[0] in WRITE]
    assert writes == [("pwritev2" if shared else "write", "1")]
