#!/usr/bin/env python3
"""exercicio2 on POSIX: option 3 with a stand-in opener, and the notice on a terminal.

    exercicio2_posix.py PATH-TO-EXERCICIO2 PATH-TO-STAND-IN-OPENER
"""

import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM = None
STAND_IN = None
ADDRESS = "https://www.google.com"
OPENER = "open" if sys.platform == "darwin" else "xdg-open"
NOTICE_LATIN1 = b"n\xe3o tem ac\xe3o prevista"
NOTICE_UTF8 = "não tem acão prevista".encode("utf-8")


def clean_environment(variables=None):
    """The environment without any locale variable, plus variables (by default LC_ALL=C)."""
    env = {k: v for k, v in os.environ.items() if k not in ("LANG", "LANGUAGE", "LOCPATH") and not k.startswith("LC_")}
    env.update({"LC_ALL": "C"} if variables is None else variables)
    return env


def signal_numbers(field):
    """The signals of a SigIgn or SigBlk line, leaving out the C library's own: those below SIGRTMIN
    that are not standard signals (glibc's spawn leaves them ignored, for its own threads' sake)."""
    mask = int(field.split()[1], 16)
    internal = range(32, signal.SIGRTMIN) if sys.platform.startswith("linux") else range(0)
    return [n for n in range(1, 65) if mask >> (n - 1) & 1 and n not in internal]


class OptionThree(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="e2e-")
        self.addCleanup(self.folder.cleanup)
        self.bin = os.path.join(self.folder.name, "bin")
        os.mkdir(self.bin)
        self.work = os.path.join(self.folder.name, "work")
        os.mkdir(self.work)
        self.record = os.path.join(self.folder.name, "record")

    def run_program(self, stdin, path, **options):
        env = clean_environment()
        env.update(PATH=path, RECORD=self.record)
        start = time.monotonic()
        result = subprocess.run([PROGRAM], input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                cwd=self.work, env=env, timeout=50, check=False, **options)
        return result, time.monotonic() - start

    def opener_record(self):
        """What the stand-in opener wrote of itself; ends the opener."""
        deadline = time.monotonic() + 20
        while not os.path.exists(self.record) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertTrue(os.path.exists(self.record), "the opener did not run")
        with open(self.record, encoding="utf-8") as f:
            pid, argv0, session, *links, descriptors, ignored, blocked = f.read().splitlines()[:9]
            f.seek(0)
            arguments = f.read().splitlines()[9:]
        os.remove(self.record)
        try:
            self.assertEqual(session, "own session")
        finally:
            os.killpg(int(pid), signal.SIGTERM)  # its own session: nobody else ends it
        return {"argv0": argv0, "links": links, "descriptors": descriptors, "ignored": ignored,
                "blocked": blocked, "arguments": arguments}

    def test_starts_the_opener_detached_and_does_not_wait(self):
        shutil.copy(STAND_IN, os.path.join(self.bin, OPENER))
        for stdin in (b"3\n", b"3abc\n"):
            with self.subTest(stdin=stdin):
                # Reading the output to its end must not wait for the opener either.
                result, seconds = self.run_program(stdin, self.bin + os.pathsep + os.environ["PATH"])
                self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
                self.assertLess(seconds, 20, "the program waited for the opener")
                record = self.opener_record()
                self.assertEqual(record["argv0"], OPENER)
                self.assertEqual(record["arguments"], [ADDRESS])
                self.assertEqual(record["links"], ["/dev/null"] * 3,
                                 "the opener holds the program's standard input, output or error")
                self.assertEqual(os.listdir(self.work), [])

    def test_the_opener_inherits_nothing_of_the_caller(self):
        # The caller leaves a pipe open on descriptor 3, ignores SIGINT, SIGPIPE
        # and SIGTERM and blocks SIGUSR1 and SIGTERM: the browser must start
        # with none of that, and must not hold the caller's pipe.
        shutil.copy(STAND_IN, os.path.join(self.bin, OPENER))
        reading, writing = os.pipe()
        os.set_inheritable(writing, True)

        def as_a_careless_parent():
            os.dup2(writing, 3)
            for number in (signal.SIGINT, signal.SIGPIPE, signal.SIGTERM):
                signal.signal(number, signal.SIG_IGN)
            signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGUSR1, signal.SIGTERM})

        try:
            result, _ = self.run_program(b"3\n", self.bin + os.pathsep + os.environ["PATH"],
                                         preexec_fn=as_a_careless_parent, close_fds=False)
            os.close(writing)
            writing = None
            # With the program gone, the pipe's end comes at once unless the opener holds it.
            ready, _, _ = select.select([reading], [], [], 10)
            self.assertTrue(ready and os.read(reading, 1) == b"", "the opener holds the caller's pipe")
            self.assertEqual((result.returncode, result.stderr), (0, b""))
            record = self.opener_record()
            self.assertEqual(record["descriptors"], "0 1 2")
            self.assertEqual(signal_numbers(record["ignored"]), [], "signals the opener starts with ignored")
            self.assertEqual(signal_numbers(record["blocked"]), [], "signals the opener starts with blocked")
        finally:
            for descriptor in (reading, writing):
                if descriptor is not None:
                    os.close(descriptor)

    def test_no_opener_on_path(self):
        result, _ = self.run_program(b"3\n", self.bin)
        self.assertEqual((result.returncode, result.stdout), (1, b""))
        self.assertEqual(result.stderr, f"exercicio2: nao foi possivel abrir o endereco {ADDRESS} com {OPENER}: "
                                        "No such file or directory\n".encode())


def notice_on_terminal(env):
    """What the program writes for option 0 with a pseudo-terminal as standard output."""
    main, secondary = pty.openpty()
    with tempfile.TemporaryDirectory(prefix="e2e-") as work:
        child = subprocess.Popen([PROGRAM], stdin=subprocess.PIPE, stdout=secondary, stderr=subprocess.PIPE,
                                 cwd=work, env=env)
        os.close(secondary)
        _, err = child.communicate(b"0\n", timeout=30)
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
        return child.returncode, output, err


class NoticeOnTerminal(unittest.TestCase):
    # The locale variables of a terminal's user, and the text the terminal shows.
    # pt_PT locales are not installed on a minimal system: then the name decides.
    CASES = [
        ({"LC_ALL": "C.UTF-8"}, NOTICE_UTF8),
        ({"LC_ALL": "C"}, NOTICE_LATIN1),
        ({"LANG": "pt_PT.UTF-8"}, NOTICE_UTF8),
        ({"LANG": "pt_PT.utf8@euro"}, NOTICE_UTF8),
        ({"LC_CTYPE": "pt_PT.ISO-8859-1"}, NOTICE_LATIN1),
        ({"LANG": "pt_PT"}, NOTICE_LATIN1),
        ({"LC_ALL": "", "LC_CTYPE": "", "LANG": "xx_XX.Utf-8"}, NOTICE_UTF8),
        ({"LC_ALL": "pt_PT.ISO-8859-1", "LANG": "pt_PT.UTF-8"}, NOTICE_LATIN1),
        ({"LC_CTYPE": "pt_PT.UTF-8", "LANG": "pt_PT.ISO-8859-1"}, NOTICE_UTF8),
        ({"LC_ALL": "pt_PT.ISO-8859-1", "LC_CTYPE": "pt_PT.UTF-8", "LANG": "pt_PT.UTF-8"}, NOTICE_LATIN1),
        ({"LC_ALL": "pt_PT.UTF-8", "LC_CTYPE": "pt_PT.ISO-8859-1", "LANG": "pt_PT.ISO-8859-1"}, NOTICE_UTF8),
        ({"LANG": "pt_PT.UTF-16"}, NOTICE_LATIN1),
        ({}, NOTICE_LATIN1),  # no locale variable at all: the C locale
    ]

    def test_the_terminal_gets_the_text_it_shows(self):
        for variables, notice in self.CASES:
            with self.subTest(**variables):
                self.assertEqual(notice_on_terminal(clean_environment(variables)), (0, notice, b""))


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    STAND_IN = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
