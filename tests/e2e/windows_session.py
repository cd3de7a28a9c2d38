#!/usr/bin/env python3
"""The Windows programs as a user runs them, under wine: a batch file that runs
two programs on one input file, one read-write handle as standard input and
output, and a console window of the program's own.

    windows_session.py WINE PROGRAMS-FOLDER CONSOLE-LAUNCHER

Wine gives a program started from a pseudo-terminal a console of its own, as
Explorer does on Windows; started by the command interpreter, the program
shares the interpreter's console (under wine, three processes are on it);
started by CONSOLE-LAUNCHER (console_launcher.cpp), it shares the
launcher's, two processes on one console.
"""

import os
import pty
import select
import subprocess
import sys
import tempfile
import termios
import time
import unittest

WINE = PROGRAMS = LAUNCHER = None
TIMEOUT = 60
# How long a program that must not wait for Enter may take to end.
ENDS_WITHIN = 20
LINES = (b"inseriu valor superior a 20\r\ninseriu valor inferior a 20\r\ninseriu valor superior a 20\r\n"
         b"inseriu valor inferior a 20\r\ninseriu valor superior a 20\r\n")


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def setUpModule():
    # Wine's services start with the first program of a prefix and stay: started
    # by a case, they would hold its output pipes open. Let a run with the null
    # device for its input and output start them.
    subprocess.run([WINE, "cmd", "/c", "exit"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=TIMEOUT, check=False)


class BatchFile(unittest.TestCase):
    """A .bat that runs one program with its output on NUL, then exercicio3: the second gets the rest of the file."""

    CASES = [
        ("numbers on one line", "exercicio1", b"25 3 20 -4 100 1 2 3 4 5\r\n"),
        ("CR LF lines", "exercicio1", b"25\r\n3\r\n20\r\n-4\r\n100\r\n1\r\n2\r\n3\r\n4\r\n5\r\n"),
        ("a run of blanks past 4 KiB", "exercicio1", b"25 3 20 -4 100" + b" " * 5000 + b"1 2 3 4 5\r\n"),
        ("an option, then numbers", "exercicio2", b"7\r\n1 2 3 4 5\r\n"),
    ]

    def test_the_second_program_gets_the_rest_of_the_file(self):
        for title, first, data in self.CASES:
            with self.subTest(title), tempfile.TemporaryDirectory(prefix="e2e-wine-") as work:
                with open(os.path.join(work, "two.bat"), "wb") as f:
                    f.write(f"@echo off\r\n{windows_path(os.path.join(PROGRAMS, first))}.exe > NUL\r\n"
                            f"{windows_path(os.path.join(PROGRAMS, 'exercicio3'))}.exe\r\n".encode())
                with open(os.path.join(work, "input"), "wb") as f:
                    f.write(data)
                with open(os.path.join(work, "input"), "rb") as stdin:
                    result = subprocess.run([WINE, "cmd", "/c", "two.bat"], stdin=stdin, capture_output=True,
                                            cwd=work, timeout=TIMEOUT, check=False)
                self.assertEqual((result.returncode, result.stdout), (0, b"1\r\n3\r\n5\r\n8\r\n12\r\n"))


class OneHandleAsBoth(unittest.TestCase):
    """One read-write handle as standard input and output (CONSOLE-LAUNCHER PROGRAM FILE): the output
    goes at the file's end, whatever was read ahead, and the next reader starts right after the last
    number used."""

    CASES = [
        ("a small input", b"25 3 20 -4 100", b" 1 2\r\n"),
        ("more than a block after the fifth number", b"25 3 20 -4 100", b" 7" * 50000 + b"\r\n"),
    ]

    def test_the_output_at_the_end_and_the_next_reader_after_the_last_number(self):
        for title, used, rest in self.CASES:
            with self.subTest(title), tempfile.TemporaryDirectory(prefix="e2e-wine-") as work:
                path = os.path.join(work, "input")
                with open(path, "wb") as f:
                    f.write(used + rest)
                result = subprocess.run([WINE, LAUNCHER, windows_path(os.path.join(PROGRAMS, "exercicio1.exe")),
                                         windows_path(path)], stdin=subprocess.DEVNULL, capture_output=True,
                                        cwd=work, timeout=TIMEOUT, check=False)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), used + rest + LINES, "the file afterwards")
                self.assertEqual(result.stdout, rest + LINES, "what the next reader gets")


class ConsoleOfItsOwn(unittest.TestCase):
    def start(self, command, stdin=None):
        self.main, secondary = pty.openpty()
        self.addCleanup(os.close, self.main)
        work = tempfile.TemporaryDirectory(prefix="e2e-wine-")
        self.addCleanup(work.cleanup)
        self.child = subprocess.Popen(command, stdin=secondary if stdin is None else stdin, stdout=secondary,
                                      stderr=secondary, cwd=work.name, start_new_session=True)
        self.addCleanup(self.stop, self.child)
        os.close(secondary)
        self.screen = b""

    @staticmethod
    def stop(child):
        if child.poll() is None:
            child.kill()
        child.wait()
        if child.stdin is not None:
            child.stdin.close()

    def read_screen(self, seconds, until=lambda: False):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and not until():
            ready, _, _ = select.select([self.main], [], [], 0.1)
            if ready:
                try:
                    self.screen += os.read(self.main, 65536)
                except OSError:  # EIO: the other side is closed
                    break

    def type_when_the_console_reads(self, line):
        """Types line once wine's console takes keys. Until the console has set the terminal up (no line
        editing, no echo of the terminal's own), keys are the terminal's, and the console drops them; and
        even then it may drop the first. So: wait for that set-up, then type a blank until the console
        answers it (it moves the cursor; blanks are white space to the program), then the line."""
        deadline = time.monotonic() + TIMEOUT
        while termios.tcgetattr(self.main)[3] & (termios.ICANON | termios.ECHO):
            self.assertLess(time.monotonic(), deadline, "the console never set the terminal up")
            self.read_screen(0.05)
        while time.monotonic() < deadline:
            before = len(self.screen)
            os.write(self.main, b" ")
            self.read_screen(1, lambda: len(self.screen) > before)
            if len(self.screen) > before:
                os.write(self.main, line)
                return
        self.fail("the console never took a key")

    def lines_shown(self):
        return self.screen.replace(b"\r\r\n", b"\r\n").count(b"inseriu valor") == 5

    def test_waits_for_enter_after_its_lines(self):
        self.start([WINE, os.path.join(PROGRAMS, "exercicio1.exe")])
        self.type_when_the_console_reads(b"25 3 20 -4 100\r")
        self.read_screen(TIMEOUT, self.lines_shown)
        self.assertTrue(self.lines_shown(), f"the lines did not show: {self.screen!r}")
        self.read_screen(1.5)
        self.assertIsNone(self.child.poll(), "the window closed before Enter")
        self.assertNotIn(b"inseriu", self.screen.rsplit(b"inseriu valor superior a 20", 1)[1],
                         "something was written after the lines")
        os.write(self.main, b"\r")
        self.assertEqual(self.child.wait(timeout=TIMEOUT), 0)

    def ends_within_its_bound(self):
        try:
            return self.child.wait(timeout=ENDS_WITHIN)
        except subprocess.TimeoutExpired:
            self.fail(f"still running {ENDS_WITHIN} s after its input: it waits for Enter")

    def test_ends_at_once_sharing_its_console(self):
        for title, command in [
            ("started by the command interpreter",
             [WINE, "cmd", "/c", windows_path(os.path.join(PROGRAMS, "exercicio1")) + ".exe"]),
            ("started by another console program", [WINE, LAUNCHER, windows_path(os.path.join(PROGRAMS, "exercicio1.exe"))]),
        ]:
            with self.subTest(title):
                self.start(command)
                self.type_when_the_console_reads(b"25 3 20 -4 100\r")
                self.assertEqual(self.ends_within_its_bound(), 0)

    def test_ends_at_once_with_input_from_a_pipe(self):
        for title, closed in [("the pipe closed after the input", True), ("the pipe kept open", False)]:
            with self.subTest(title):
                self.start([WINE, os.path.join(PROGRAMS, "exercicio1.exe")], stdin=subprocess.PIPE)
                self.child.stdin.write(b"25 3 20 -4 100\r\n")
                self.child.stdin.flush()
                if closed:
                    self.child.stdin.close()
                self.assertEqual(self.ends_within_its_bound(), 0)
                self.read_screen(2, self.lines_shown)
                self.assertTrue(self.lines_shown(), f"the lines did not show: {self.screen!r}")


if __name__ == "__main__":
    WINE, PROGRAMS, LAUNCHER = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    del sys.argv[1:4]
    unittest.main(verbosity=2)
