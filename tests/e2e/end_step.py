#!/usr/bin/env python3
"""The end of a run where its surroundings fail it: a socket that times out,
a program killed in its write, a standard output that was never open or
whose close fails.

    end_step.py FOLDER-OF-THE-PROGRAMS [FAULT-LIBRARY]

FAULT-LIBRARY is the preloaded library of stdout_faults.cpp; without it the
failing close is skipped.
"""

import errno
import os
import resource
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import unittest

FOLDER = None
FAULTS = None
NUMBER_PROGRAMS = ("exercicio1", "exercicio3", "exercicio4", "exercicio5")
ENV = {"LC_ALL": "C", "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
BOUND = 5  # seconds: a run that has not ended by then hangs (its timeouts are of one second)


ONE_SECOND = struct.pack("@ll", 1, 0)  # a socket timeout's struct timeval


def program(name):
    return os.path.join(FOLDER, name)


class SocketTimeouts(unittest.TestCase):
    """A blocking socket whose timeout runs out is a failure with its reason, not a wait for ever."""

    def socket_pair(self):
        ours, theirs = socket.socketpair()
        self.addCleanup(ours.close)
        self.addCleanup(theirs.close)
        return ours, theirs

    def test_a_receive_timeout_ends_the_input_with_its_reason(self):
        # exercicio2 gets nothing: a "2" alone would be read as option 2 once the read fails.
        for name, given in [(n, b"25 3 ") for n in NUMBER_PROGRAMS] + [("exercicio2", b"")]:
            with self.subTest(name):
                ours, theirs = self.socket_pair()
                theirs.setsockopt(socket.SOL_SOCKET, socket.SO_RCVTIMEO, ONE_SECOND)
                ours.sendall(given)
                result = subprocess.run([program(name)], stdin=theirs, capture_output=True, env=ENV,
                                        timeout=BOUND, check=False)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.decode(),
                                 f"{name}: erro ao ler a entrada padrao: Resource temporarily unavailable\n")
                if name == "exercicio1":
                    self.assertEqual(result.stdout, b"inseriu valor superior a 20\n"
                                     + b"inseriu valor inferior a 20\n" * 4)

    def test_a_send_timeout_on_a_full_socket_is_a_write_failure(self):
        for name, given in [(n, b"25 3 20 -4 100\n") for n in NUMBER_PROGRAMS] + [("exercicio2", b"4\n")]:
            with self.subTest(name):
                ours, theirs = self.socket_pair()
                theirs.setblocking(False)
                try:
                    while True:
                        theirs.send(b"#" * 4096)
                except BlockingIOError:
                    pass
                theirs.setblocking(True)
                theirs.setsockopt(socket.SOL_SOCKET, socket.SO_SNDTIMEO, ONE_SECOND)
                result = subprocess.run([program(name)], input=given, stdout=theirs, stderr=subprocess.PIPE,
                                        env=ENV, timeout=BOUND, check=False)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.decode(),
                                 f"{name}: erro ao escrever na saida padrao: Resource temporarily unavailable\n")


class KilledInItsWrite(unittest.TestCase):
    """Unread input is back in the file before the output is written: a program killed by a signal
    in its write has lost nothing for the next reader of the file."""

    def setUp(self):
        folder = tempfile.TemporaryDirectory(prefix="e2e-")
        self.addCleanup(folder.cleanup)
        self.folder = folder.name
        # Far more than one 64 KiB block after the numbers that are read.
        self.tail = b" " + b" ".join(str(n).encode() for n in range(1, 30001)) + b" "

    def cases(self):
        return [(n, b"1 2 3 4 5") for n in NUMBER_PROGRAMS] + [("exercicio2", b"4")]

    def run_killed(self, name, used, stdout, **options):
        path = os.path.join(self.folder, "input")
        with open(path, "wb") as f:
            f.write(used + self.tail)
        with open(path, "rb") as given:
            result = subprocess.run([program(name)], stdin=given, stdout=stdout, stderr=subprocess.PIPE,
                                    env=ENV, timeout=BOUND, check=False, **options)
            return result, given.read()  # the next reader, from the offset it shares with the program

    def test_killed_by_sigpipe(self):
        for name, used in self.cases():
            with self.subTest(name):
                reading, writing = os.pipe()
                os.close(reading)  # the reader gone before the program writes
                try:
                    result, rest = self.run_killed(name, used, writing)
                finally:
                    os.close(writing)
                self.assertEqual(result.returncode, -signal.SIGPIPE)
                self.assertEqual(rest, self.tail)

    def test_killed_by_sigxfsz(self):
        def no_file_size():
            resource.setrlimit(resource.RLIMIT_FSIZE, (0, 0))

        for name, used in self.cases():
            with self.subTest(name), open(os.path.join(self.folder, "output"), "wb") as output:
                result, rest = self.run_killed(name, used, output, preexec_fn=no_file_size)
                self.assertEqual(result.returncode, -signal.SIGXFSZ)
                self.assertEqual(rest, self.tail)


class Closing(unittest.TestCase):
    """Standard output is closed at the end: a close that fails is a write failure with its reason;
    a standard output closed from the start is said once, by its first write, and a run that writes
    nothing then has nothing to report."""

    def test_a_failed_close_is_a_write_failure(self):
        if FAULTS is None:
            self.skipTest("needs the preloaded fault library of a native Linux build")
        env = dict(ENV, LD_PRELOAD=FAULTS, EXERCICIOS_STDOUT_CLOSE_ERRNO=str(errno.EIO),
                   ASAN_OPTIONS="verify_asan_link_order=0")  # a sanitizer runtime would insist on coming first
        for name, given in [(n, b"25 3 20 -4 100\n") for n in NUMBER_PROGRAMS] + [("exercicio2", b"4\n"),
                                                                                 ("exercicio2", b"1\n")]:
            with self.subTest(name, given=given), tempfile.TemporaryDirectory(prefix="e2e-") as work:
                result = subprocess.run([program(name)], input=given, capture_output=True, cwd=work, env=env,
                                        timeout=BOUND, check=False)
                self.assertEqual((result.returncode, result.stderr.decode()),
                                 (1, f"{name}: erro ao escrever na saida padrao: Input/output error\n"))
                self.assertEqual(len(result.stdout) > 0, given != b"1\n")  # written whole before the close

    def test_closed_standard_output(self):
        for name, given, status, error in [
            *[(n, b"25 3 20 -4 100\n", 1, f"{n}: erro ao escrever na saida padrao: Bad file descriptor\n")
              for n in NUMBER_PROGRAMS],
            ("exercicio2", b"4\n", 1, "exercicio2: erro ao escrever na saida padrao: Bad file descriptor\n"),
            ("exercicio2", b"1\n", 0, ""),
        ]:
            with self.subTest(name, given=given), tempfile.TemporaryDirectory(prefix="e2e-") as work:
                command = f'exec "{program(name)}" >&-'
                result = subprocess.run(["/bin/sh", "-c", command], input=given, stderr=subprocess.PIPE,
                                        cwd=work, env=ENV, timeout=BOUND, check=False)
                self.assertEqual((result.returncode, result.stderr.decode()), (status, error))


if __name__ == "__main__":
    FOLDER = os.path.abspath(sys.argv.pop(1))
    if len(sys.argv) > 1 and os.path.isfile(sys.argv[1]):
        FAULTS = os.path.abspath(sys.argv.pop(1))
    else:
        print("end_step: SKIPPED the failing close: needs the preloaded fault library (native Linux builds)")
    unittest.main(verbosity=2)
