#!/usr/bin/env python3
"""What a normal run asks of the system once it starts reading (strace).

    system_calls.py PROGRAMS-FOLDER

From its first read on, a run on a file holding more than it uses makes its
reads, one write of the whole output, the seek that gives the rest back, and
its exit: no buffer set-up, no allocation. exercicio2 asks once whether its
output is a terminal, as its notice is not ASCII. Exits with 77 (skipped)
when strace is not installed.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

FOLDER = None
SKIPPED = 77
CALL = re.compile(r"^(?:\d+ +)?([a-z_0-9]+)\((\d*)")

CASES = [
    ("exercicio1", b"25 3 20 -4 100 7\n", ["read", "write", "lseek", "exit_group"]),
    ("exercicio3", b"5 5 5 5 5 5\n", ["read", "write", "lseek", "exit_group"]),
    ("exercicio4", b"10 20 30 40 100 7\n", ["read", "write", "lseek", "exit_group"]),
    ("exercicio5", b"1 2 -3 0 0 9\n", ["read", "write", "lseek", "exit_group"]),
    ("exercicio2", b"7 8\n", ["read", "ioctl", "write", "lseek", "exit_group"]),
]


def calls_from_first_read(program, data):
    with tempfile.TemporaryDirectory(prefix="e2e-strace-") as work:
        path = os.path.join(work, "input")
        with open(path, "wb") as f:
            f.write(data)
        trace = os.path.join(work, "trace")
        with open(path, "rb") as stdin:
            subprocess.run(["strace", "-qq", "-o", trace, os.path.join(FOLDER, program)], stdin=stdin,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, cwd=work, timeout=60, check=True,
                           env={"PATH": os.environ.get("PATH", ""), "LC_ALL": "C"})
        with open(trace, encoding="utf-8", errors="replace") as f:
            calls = [m.groups() for m in map(CALL.match, f) if m]
    first = next((i for i, call in enumerate(calls) if call == ("read", "0")), len(calls))
    return [name for name, _ in calls[first:]]


class SystemCalls(unittest.TestCase):
    def test_a_normal_run_reads_writes_once_seeks_and_exits(self):
        for program, data, expected in CASES:
            with self.subTest(program):
                self.assertEqual(calls_from_first_read(program, data), expected)


if __name__ == "__main__":
    if shutil.which("strace") is None:
        print("system_calls: SKIPPED: strace is not installed (Debian: strace)")
        sys.exit(SKIPPED)
    FOLDER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
