"""Standard input as files beyond a small one: opened with O_DIRECT, shared
as standard output at offsets past 2 GiB and 4 GiB, and 100 MB long.

    pytest tests/e2e/test_input_files.py --programs FOLDER --leg LEG
"""

import errno
import os
import subprocess
import tempfile
import threading

import pytest

from support import RUN_SECONDS, clean_environment, run

pytestmark = pytest.mark.needs("direct")

ENV = clean_environment()
LINES = b"inseriu valor superior a 20\ninseriu valor inferior a 20\n" * 2 + b"inseriu valor superior a 20\n"


@pytest.mark.skipif(not hasattr(os, "O_DIRECT"), reason="no O_DIRECT on this system")
def test_direct_input_is_read_like_any_other_file(programs):
    """A file opened with O_DIRECT takes reads into an aligned buffer only."""
    data = b"25 3 20 -4 100" + b" 7" * 40000 + b"\n"  # more than one block: a second aligned read
    # The working folder's file system first (CTest's is in the build tree, the
    # installed package's test's the source tree): a tmpfs may not take O_DIRECT.
    # (So a folder of tempfile's, where pytest's tmp_path would be a tmpfs's.)
    refused = []
    for where in (os.getcwd(), None):
        if where is not None and not os.access(where, os.W_OK):
            continue
        with tempfile.TemporaryDirectory(prefix="e2e-direct-", dir=where) as work:
            path = os.path.join(work, "input")
            with open(path, "wb") as f:
                f.write(data)
            try:
                descriptor = os.open(path, os.O_RDONLY | os.O_DIRECT)
            except OSError as error:
                if error.errno != errno.EINVAL:
                    raise
                refused.append(os.path.dirname(work))
                continue
            try:
                result = run([programs.path("exercicio1")], stdin=descriptor)
            finally:
                os.close(descriptor)
            assert (result.returncode, result.stdout, result.stderr) == (0, LINES, b"")
            return
    pytest.skip(f"no file system here takes O_DIRECT: {', '.join(refused)}")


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
