#!/usr/bin/env python3
"""The Windows programs on a console, under wine.

    windows_console.py OBJDUMP WINE EXERCICIO1.EXE EXERCICIO2.EXE

Wine gives a program run in a pseudo-terminal a console. Wine's own C runtime
converts what a program writes to a console, so the screen alone proves
nothing: wine's call trace (WINEDEBUG=+relay) shows what the program itself
calls, with which counts, and from where (its return address).
"""

import os
import pty
import re
import select
import subprocess
import sys
import tempfile
import time
import unittest

OBJDUMP = WINE = EXERCICIO1 = EXERCICIO2 = None
NOTICE_UTF8 = "não tem acão prevista".encode("utf-8")
LINES = (b"inseriu valor superior a 20\r\ninseriu valor inferior a 20\r\ninseriu valor superior a 20\r\n"
         b"inseriu valor inferior a 20\r\ninseriu valor superior a 20\r\n")
ESCAPE = re.compile(rb"\x1b\[[0-9;?]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)|\x1b[()][0-9A-Za-z]|\x1b[=>]")
TIMEOUT = 60


def image_range(program):
    """The addresses the program's own code is loaded at: [ImageBase, ImageBase + SizeOfImage)."""
    dump = subprocess.run([OBJDUMP, "-p", program], capture_output=True, text=True, check=True).stdout
    base = int(re.search(r"^ImageBase\s+([0-9a-fA-F]+)$", dump, re.M).group(1), 16)
    size = int(re.search(r"^SizeOfImage\s+([0-9a-fA-F]+)$", dump, re.M).group(1), 16)
    return base, base + size


def calls(trace, function):
    """(arguments, return address) of each call of function in a relay trace."""
    pattern = re.compile(rb"Call " + re.escape(function.encode()) + rb"\(([^)]*)\) ret=([0-9a-f]+)")
    found = []
    with open(trace, "rb") as f:
        for line in f:
            m = pattern.search(line)
            if m:
                found.append((m.group(1).decode().split(","), int(m.group(2), 16)))
    return found


def drain(descriptor, until):
    """Everything readable from descriptor until until() is true and nothing more comes."""
    data = b""
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        ready, _, _ = select.select([descriptor], [], [], 0.2)
        if ready:
            try:
                chunk = os.read(descriptor, 65536)
            except OSError:  # EIO: the terminal's other side is closed
                break
            if not chunk:
                break
            data += chunk
        elif until():
            break
    return data


def wait_for(trace, pattern, seconds=TIMEOUT):
    """Waits until the relay trace matches pattern (a regular expression): the program has got that far."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        with open(trace, "rb") as f:
            if re.search(pattern, f.read()):
                return True
        time.sleep(0.1)
    return False


class Console(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Wine's own services start with the first program of a prefix and
        # inherit its environment: started by a traced program, they would be
        # traced too, and slow. Let an untraced run start them.
        subprocess.run([WINE, EXERCICIO1], stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT,
                       check=True)

    def setUp(self):
        folder = tempfile.TemporaryDirectory(prefix="e2e-wine-")
        self.addCleanup(folder.cleanup)
        self.work = folder.name
        self.trace = os.path.join(self.work, "trace")
        self.env = dict(os.environ, WINEDEBUG="+relay", LANG="C.UTF-8")
        for name in [k for k in self.env if k.startswith("LC_")]:
            del self.env[name]

    def start(self, program, stdin, stdout):
        with open(self.trace, "wb") as trace:  # the relay trace goes to wine's standard error
            child = subprocess.Popen([WINE, program], stdin=stdin, stdout=stdout, stderr=trace, cwd=self.work,
                                     env=self.env, start_new_session=True)
        self.addCleanup(self.stop, child)
        return child

    @staticmethod
    def stop(child):
        if child.poll() is None:
            child.kill()
        child.wait()
        for stream in (child.stdin, child.stdout):
            if stream is not None:
                stream.close()

    def test_notice_goes_to_the_console_as_utf16_text_in_one_call(self):
        main, secondary = pty.openpty()
        child = self.start(EXERCICIO2, subprocess.PIPE, secondary)
        os.close(secondary)
        child.stdin.write(b"0\n")
        child.stdin.close()
        screen = drain(main, lambda: child.poll() is not None)
        os.close(main)
        self.assertEqual(child.wait(timeout=TIMEOUT), 0)
        self.assertEqual(ESCAPE.sub(b"", screen), NOTICE_UTF8)
        low, high = image_range(EXERCICIO2)
        ours = [args for args, ret in calls(self.trace, "KERNEL32.WriteConsoleW") if low <= ret < high]
        self.assertEqual([args[2] for args in ours], ["00000015"],
                         "exercicio2 itself should write the notice's 21 characters with one WriteConsoleW")

    def test_console_reads_ask_for_4_kib_and_answer_after_the_fifth_line(self):
        main, secondary = pty.openpty()
        child = self.start(EXERCICIO1, secondary, subprocess.PIPE)
        os.close(secondary)
        # Wine's console discards what is typed before it has set the terminal
        # up, which it may still be doing when the program's first read starts.
        # So Enter is typed until a read returns something (an empty line,
        # which the program skips as white space); then the numbers.
        self.assertTrue(wait_for(self.trace, rb"Call msvcrt\._read\(00000000,"), "the program never read")
        got_a_line = rb"Ret  msvcrt\._read\(\) retval=0*[1-9a-f]"
        deadline = time.monotonic() + TIMEOUT
        while True:
            os.write(main, b"\r")  # Enter, on a console in raw mode
            if wait_for(self.trace, got_a_line, seconds=2):
                break
            self.assertLess(time.monotonic(), deadline, "no read returned the Enter typed")
        os.write(main, b"25 3 20 -4 100\r")
        out = drain(child.stdout.fileno(), lambda: child.poll() is not None)
        status = child.wait(timeout=TIMEOUT)  # the terminal stays open: the answer must not wait for its end
        os.close(main)
        self.assertEqual((out, status), (LINES, 0))
        counts = {args[2] for args, _ in calls(self.trace, "msvcrt._read") if args[0] == "00000000"}
        self.assertEqual(counts, {"00001000"})

    def test_pipe_reads_stay_large(self):
        child = self.start(EXERCICIO1, subprocess.PIPE, subprocess.PIPE)
        out, _ = child.communicate(b"25 3 20 -4 100\n", timeout=TIMEOUT)
        self.assertEqual((out, child.returncode), (LINES, 0))
        counts = {args[2] for args, _ in calls(self.trace, "msvcrt._read") if args[0] == "00000000"}
        self.assertEqual(counts, {"00010000"})


if __name__ == "__main__":
    OBJDUMP, WINE = sys.argv[1:3]
    EXERCICIO1, EXERCICIO2 = (os.path.abspath(p) for p in sys.argv[3:5])
    del sys.argv[1:5]
    unittest.main(verbosity=2)
