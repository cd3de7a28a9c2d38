#!/usr/bin/env python3
"""exercicio2 on POSIX: option 3 with a stand-in opener, and the notice on a terminal.

    exercicio2_posix.py PATH-TO-EXERCICIO2
"""

import os
import pty
import signal
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM = None
ADDRESS = "https://www.google.com"
OPENER = "open" if sys.platform == "darwin" else "xdg-open"
NOTICE_LATIN1 = b"n\xe3o tem ac\xe3o prevista"
NOTICE_UTF8 = "não tem acão prevista".encode("utf-8")

# Writes its process id and its arguments to $RECORD, then stays for a minute.
STAND_IN = """#!/bin/sh
{ echo "$$"; echo "$#"; for a in "$@"; do echo "$a"; done; } > "$RECORD.part"
mv "$RECORD.part" "$RECORD"
exec sleep 60
"""


class OptionThree(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="e2e-")
        self.addCleanup(self.folder.cleanup)
        self.bin = os.path.join(self.folder.name, "bin")
        os.mkdir(self.bin)
        self.work = os.path.join(self.folder.name, "work")
        os.mkdir(self.work)

    def run_program(self, stdin, path):
        env = dict(os.environ, PATH=path, RECORD=os.path.join(self.folder.name, "record"))
        start = time.monotonic()
        result = subprocess.run([PROGRAM], input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                cwd=self.work, env=env, timeout=50, check=False)
        return result, time.monotonic() - start

    def test_starts_the_opener_and_does_not_wait(self):
        opener = os.path.join(self.bin, OPENER)
        with open(opener, "w", encoding="ascii") as f:
            f.write(STAND_IN)
        os.chmod(opener, 0o755)
        for stdin in (b"3\n", b"3abc\n"):
            with self.subTest(stdin=stdin):
                record = os.path.join(self.folder.name, "record")
                if os.path.exists(record):
                    os.remove(record)
                # Reading the output to its end must not wait for the opener either.
                result, seconds = self.run_program(stdin, self.bin + os.pathsep + os.environ["PATH"])
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.stderr, b"")
                self.assertLess(seconds, 20, "the program waited for the opener")
                deadline = time.monotonic() + 20
                while not os.path.exists(record) and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertTrue(os.path.exists(record), "the opener did not run")
                with open(record, encoding="utf-8") as f:
                    pid, count, *arguments = f.read().splitlines()
                pid = int(pid)
                try:
                    self.assertEqual(os.getsid(pid), pid, "the opener is not in a session of its own")
                finally:
                    os.killpg(pid, signal.SIGTERM)  # its own session: nobody else ends it
                self.assertEqual((count, arguments), ("1", [ADDRESS]))
                self.assertEqual(os.listdir(self.work), [])

    def test_no_opener_on_path(self):
        result, _ = self.run_program(b"3\n", self.bin)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")
        self.assertTrue(result.stderr.startswith(b"exercicio2: nao foi possivel abrir o endereco " +
                                                 ADDRESS.encode()), result.stderr)
        self.assertEqual(result.stderr.count(b"\n"), 1)


def notice_on_terminal(locale):
    """What the program writes for option 0 with a pseudo-terminal as standard output."""
    main, secondary = pty.openpty()
    env = {k: v for k, v in os.environ.items() if not k.startswith("LC_") and k != "LANG"}
    env["LC_ALL"] = locale
    with tempfile.TemporaryDirectory(prefix="e2e-") as work:
        child = subprocess.Popen([PROGRAM], stdin=subprocess.PIPE, stdout=secondary, stderr=subprocess.PIPE,
                                 cwd=work, env=env)
        os.close(secondary)
        child.communicate(b"0\n", timeout=30)
        output = b""
        while True:
            try:
                chunk = os.read(main, 4096)
            except OSError:  # EIO once the terminal's other side is closed
                break
            if not chunk:
                break
            output += chunk
        os.close(main)
        return child.returncode, output


class NoticeOnTerminal(unittest.TestCase):
    def test_utf8_terminal_gets_utf8(self):
        self.assertEqual(notice_on_terminal("C.UTF-8"), (0, NOTICE_UTF8))

    def test_other_terminal_gets_latin1(self):
        self.assertEqual(notice_on_terminal("C"), (0, NOTICE_LATIN1))


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
