"""Standard input as files beyond a small one: opened with O_DIRECT (the
next reader of one, one as both), shared as standard output at offsets past
2 GiB and 4 GiB, and 100 MB long.

    pytest tests/e2e/test_input_files.py --programs FOLDER --leg LEG
"""

import errno
import os
import select
import subprocess
import tempfile
import threading

import pytest

from support import RUN_SECONDS, clean_environment, over_proc, run

pytestmark = pytest.mark.needs("direct")

ENV = clean_environment()
LINES = b"inseriu valor superior a 20\ninseriu valor inferior a 20\n" * 2 + b"inseriu valor superior a 20\n"


@pytest.fixture
def direct_folder():
    """A folder on a file system that takes O_DIRECT: the working folder's first (CTest's is in the build
    tree, the installed package's test's the source tree), then the temporary folder's (a tmpfs may not)."""
    if not hasattr(os, "O_DIRECT"):
        pytest.skip("no O_DIRECT on this system")
    refused = []
    for where in (os.getcwd(), None):
        if where is not None and not os.access(where, os.W_OK):
            continue
        with tempfile.TemporaryDirectory(prefix="e2e-direct-", dir=where) as work:
            probe = os.path.join(work, "probe")
            with open(probe, "wb"):
                pass
            try:
                os.close(os.open(probe, os.O_RDONLY | os.O_DIRECT))
            except OSError as error:
                if error.errno != errno.EINVAL:
                    raise
                refused.append(os.path.dirname(work))
                continue
            yield work
            return
    pytest.skip(f"no file system here takes O_DIRECT: {', '.join(refused)}")


def open_direct(folder, data, flags=os.O_RDONLY):
    """A descriptor opened with O_DIRECT on a new file in folder holding data, and the file's path."""
    path = os.path.join(folder, "input")
    with open(path, "wb") as f:
        f.write(data)
    return os.open(path, flags | os.O_DIRECT), path


def test_direct_input_is_read_like_any_other_file(programs, direct_folder):
    """A file opened with O_DIRECT takes reads into an aligned buffer only."""
    data = b"25 3 20 -4 100" + b" 7" * 40000 + b"\n"  # more than one block: a second aligned read
    descriptor, _ = open_direct(direct_folder, data)
    try:
        result = run([programs.path("exercicio1")], stdin=descriptor)
    finally:
        os.close(descriptor)
    assert (result.returncode, result.stdout, result.stderr) == (0, LINES, b"")


# { exercicio1; exercicio3; } on one O_DIRECT description: exercicio3 starts where exercicio1 gave
# the rest back, at no multiple of the block, and leaves the offset right after its last number.
NEXT_READER = [
    ("the next numbers at once", b"1 2 3 4 5\n6 7 8 9 10\n"),
    ("the next numbers past a block", b"1 2 3 4 5" + b" " * 70000 + b"6 7 8 9 10 rest\n"),
]


@pytest.mark.parametrize("data", [data for _, data in NEXT_READER], ids=[name for name, _ in NEXT_READER])
def test_direct_input_the_next_reader_reads_on_where_the_first_stopped(programs, direct_folder, data):
    assert run_two(programs, direct_folder, data) == (b"5\n11\n17\n24\n32\n", data.index(b"10") + 2)


def run_two(programs, folder, data):
    """{ exercicio1; exercicio3; } on one O_DIRECT description of data: exercicio3's lines, once both
    have ended well, and the offset they left."""
    descriptor, _ = open_direct(folder, data)
    try:
        # A reader that reads the same block again and again never ends: the run's bound tells.
        results = [run([programs.path(name)], stdin=descriptor) for name in ("exercicio1", "exercicio3")]
        offset = os.lseek(descriptor, 0, os.SEEK_CUR)
    finally:
        os.close(descriptor)
    first, second = results
    assert (first.returncode, first.stdout, first.stderr) == (0, b"inseriu valor inferior a 20\n" * 5, b"")
    assert (second.returncode, second.stderr) == (0, b"")
    return second.stdout, offset


def test_invalid_argument_from_a_descriptor_without_o_direct_is_the_read_error(programs):
    """An epoll descriptor takes no read (EINVAL), as O_DIRECT at an unaligned offset says too: here it
    is the read error, with its reason."""
    with select.epoll() as unreadable:
        result = run([programs.path("exercicio1")], stdin=unreadable.fileno())
    assert (result.returncode, result.stdout, result.stderr) == (
        1, b"inseriu valor inferior a 20\n" * 5, b"exercicio1: erro ao ler a entrada padrao: Invalid argument\n")


# One O_DIRECT description as both: where /proc is procfs the lines go at the end through a
# description of the file's own (an O_DIRECT write takes only whole aligned blocks); without it
# the write fails. Either way the next reader starts right after the last number.
DIRECT_BOTH = [
    pytest.param(False, (0, b""), b"1\n3\n5\n8\n12\n", id="with /proc"),
    pytest.param(True, (1, b"exercicio3: erro ao escrever na saida padrao: Invalid argument\n"), b"",
                 id="without /proc", marks=pytest.mark.needs("no-proc")),
]


@pytest.mark.parametrize("no_proc, result, lines", DIRECT_BOTH)
def test_direct_one_description_as_both(programs, direct_folder, request, no_proc, result, lines):
    data = b"1 2 3 4 5\n5 5 5 5 5\n"
    prefix = over_proc(request.getfixturevalue("proc_namespace")) if no_proc else []
    descriptor, path = open_direct(direct_folder, data, os.O_RDWR)
    try:
        ran = run(prefix + [programs.path("exercicio3")], stdin=descriptor, stdout=descriptor,
                  stderr=subprocess.PIPE)
        offset = os.lseek(descriptor, 0, os.SEEK_CUR)
    finally:
        os.close(descriptor)
    assert (ran.returncode, ran.stderr) == result
    assert offset == len(b"1 2 3 4 5")
    with open(path, "rb") as f:
        assert f.read() == data + lines


@pytest.mark.parametrize("gib", [3, 5], ids=lambda gib: f"{gib} GiB")
def test_one_file_far_on_the_output_at_the_end_and_the_next_reader_after_the_last_number(programs, tmp_path, gib):
    """One file as both, its offset past 2 GiB and past 4 GiB: 32-bit builds need 64-bit offsets to
    find it is one file. A sparse file costs no disk."""
    used, rest = b"25 3 20 -4 100", b" rest\n"
    start = gib << 30
    descriptor = os.open(tmp_path / "input", os.O_RDWR | os.O_CREAT, 0o644)
    try:
        os.pwrite(descriptor, used + rest, start)
        os.lseek(descriptor, start, os.SEEK_SET)
        result = run([programs.path("exercicio1")], stdin=descriptor, stdout=descriptor, stderr=subprocess.PIPE)
        assert (result.returncode, result.stderr) == (0, b"")
        assert os.lseek(descriptor, 0, os.SEEK_CUR) == start + len(used)
        assert os.pread(descriptor, 4096, start) == used + rest + LINES
    finally:
        os.close(descriptor)


SIZE = 100_000_000
# How much more the peak may be than on five numbers alone: room for the 64 KiB block and more,
# far below a buffer that grew with the input.
MOST_GROWTH_KIB = 8 * 1024


def peak_kib(programs, byte, size):
    """The program's exit status, standard output and peak resident size (KiB) on size bytes of byte
    then five numbers, from a pipe. The peak also counts what the test process held when it started
    the program (the system keeps it across exec): only the difference of two runs tells."""
    child = subprocess.Popen([programs.path("exercicio1")], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=ENV)
    # A program that hangs is killed within the bound: the wait below then ends, and the test fails.
    killer = threading.Timer(RUN_SECONDS, child.kill)
    killer.start()
    out = []
    reader = threading.Thread(target=lambda: out.append(child.stdout.read()))
    reader.start()
    try:
        piece = byte * (1 << 20)
        for _ in range(size >> 20):
            child.stdin.write(piece)
        child.stdin.write(byte * (size & ((1 << 20) - 1)) + b"25 3 20 -4 100\n")
        child.stdin.close()
    finally:
        _, status, usage = os.wait4(child.pid, 0)
        killer.cancel()
        reader.join(RUN_SECONDS)
        child.returncode = os.waitstatus_to_exitcode(status)
        child.stdout.close()
    return child.returncode, out[0] if out else None, usage.ru_maxrss


@pytest.mark.parametrize("byte", [b" ", b"0"], ids=["blanks", "leading zeros"])
def test_peak_resident_size_stays_small_on_a_long_input(programs, byte):
    """Memory does not grow with the input: 100 MB of blanks, or of leading zeros, through one block."""
    status, out, baseline = peak_kib(programs, byte, 0)
    assert (status, out) == (0, LINES), "on five numbers alone"
    status, out, peak = peak_kib(programs, byte, SIZE)
    assert (status, out) == (0, LINES)
    assert peak - baseline < MOST_GROWTH_KIB, \
        f"peak resident size {peak} KiB, against {baseline} KiB on five numbers alone"
