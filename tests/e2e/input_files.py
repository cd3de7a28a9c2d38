#!/usr/bin/env python3
"""Standard input as files beyond a small one: opened with O_DIRECT, shared
as standard output at offsets past 2 GiB and 4 GiB, and 100 MB long.

    input_files.py FOLDER-OF-THE-PROGRAMS
"""

import errno
import os
import subprocess
import sys
import tempfile
import threading
import unittest

FOLDER = None
ENV = {"LC_ALL": "C", "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
BOUND = 20  # seconds: far more than any of these runs takes
LINES = b"inseriu valor superior a 20\ninseriu valor inferior a 20\n" * 2 + b"inseriu valor superior a 20\n"


def program(name):
    return os.path.join(FOLDER, name)


class DirectInput(unittest.TestCase):
    """A file opened with O_DIRECT takes reads into an aligned buffer only."""

    def test_read_like_any_other_file(self):
        if not hasattr(os, "O_DIRECT"):
            self.skipTest("no O_DIRECT on this system")
        data = b"25 3 20 -4 100" + b" 7" * 40000 + b"\n"  # more than one block: a second aligned read
        # The build tree's file system first: a tmpfs may not take O_DIRECT.
        refused = []
        for where in (FOLDER, None):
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
                    result = subprocess.run([program("exercicio1")], stdin=descriptor, capture_output=True,
                                            env=ENV, timeout=BOUND, check=False)
                finally:
                    os.close(descriptor)
                self.assertEqual((result.returncode, result.stdout, result.stderr), (0, LINES, b""))
                return
        self.skipTest(f"no file system here takes O_DIRECT: {', '.join(refused)}")


class SharedFileFarOn(unittest.TestCase):
    """One file as both, its offset past 2 GiB and past 4 GiB: 32-bit builds need 64-bit offsets to
    find it is one file. A sparse file costs no disk."""

    def test_the_output_at_the_end_and_the_next_reader_after_the_last_number(self):
        used, rest = b"25 3 20 -4 100", b" rest\n"
        for gib in (3, 5):
            with self.subTest(f"{gib} GiB"), tempfile.TemporaryDirectory(prefix="e2e-far-") as work:
                path = os.path.join(work, "input")
                start = gib << 30
                descriptor = os.open(path, os.O_RDWR | os.O_CREAT, 0o644)
                try:
                    os.pwrite(descriptor, used + rest, start)
                    os.lseek(descriptor, start, os.SEEK_SET)
                    result = subprocess.run([program("exercicio1")], stdin=descriptor, stdout=descriptor,
                                            stderr=subprocess.PIPE, env=ENV, timeout=BOUND, check=False)
                    self.assertEqual((result.returncode, result.stderr), (0, b""))
                    self.assertEqual(os.lseek(descriptor, 0, os.SEEK_CUR), start + len(used))
                    self.assertEqual(os.pread(descriptor, 4096, start), used + rest + LINES)
                finally:
                    os.close(descriptor)


class LongInput(unittest.TestCase):
    """Memory does not grow with the input: 100 MB of blanks, or of leading zeros, through one block."""

    SIZE = 100_000_000
    # How much more the peak may be than on five numbers alone: room for the 64 KiB block and more,
    # far below a buffer that grew with the input.
    MOST_GROWTH_KIB = 8 * 1024

    def peak_kib(self, byte, size):
        """The program's exit status, standard output and peak resident size (KiB) on size bytes of byte
        then five numbers, from a pipe. The peak also counts what the test process held when it started
        the program (the system keeps it across exec): only the difference of two runs tells."""
        child = subprocess.Popen([program("exercicio1")], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 env=ENV)
        out = []
        reader = threading.Thread(target=lambda: out.append(child.stdout.read()))
        reader.start()
        piece = byte * (1 << 20)
        for _ in range(size >> 20):
            child.stdin.write(piece)
        child.stdin.write(byte * (size & ((1 << 20) - 1)) + b"25 3 20 -4 100\n")
        child.stdin.close()
        reader.join(BOUND)
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
        child.stdout.close()
        return child.returncode, out[0] if out else None, usage.ru_maxrss

    def test_peak_resident_size_stays_small(self):
        for title, byte in [("blanks", b" "), ("leading zeros", b"0")]:
            with self.subTest(title):
                _, _, baseline = self.peak_kib(byte, 0)
                status, out, peak = self.peak_kib(byte, self.SIZE)
                self.assertEqual((status, out), (0, LINES))
                self.assertLess(peak - baseline, self.MOST_GROWTH_KIB,
                                f"peak resident size {peak} KiB, against {baseline} KiB on five numbers alone")


if __name__ == "__main__":
    FOLDER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
