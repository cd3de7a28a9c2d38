#!/usr/bin/env python3
"""exercicio1 with a terminal (a pseudo-terminal) as standard input.

    terminal.py PATH-TO-EXERCICIO1

A terminal hands over a line at a time, and gives end of input once for each
Ctrl-D typed: the program must answer as soon as the fifth number's line is
typed, and must not ask for input again once it has seen its end.
"""

import os
import pty
import select
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM = None
END_OF_INPUT = b"\x04"  # Ctrl-D, the terminal's default VEOF
LINES = {
    "25 3 20 -4 100": b"inseriu valor superior a 20\ninseriu valor inferior a 20\ninseriu valor superior a 20\n"
    b"inseriu valor inferior a 20\ninseriu valor superior a 20\n",
    "1 2": b"inseriu valor inferior a 20\n" * 5,
}


class TerminalInput(unittest.TestCase):
    def setUp(self):
        self.main, secondary = pty.openpty()
        self.addCleanup(os.close, self.main)
        work = tempfile.TemporaryDirectory(prefix="e2e-")
        self.addCleanup(work.cleanup)
        self.child = subprocess.Popen([PROGRAM], stdin=secondary, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      cwd=work.name)
        self.addCleanup(self.stop)
        os.close(secondary)

    def stop(self):
        if self.child.poll() is None:
            self.child.kill()
        self.child.communicate()

    def type(self, keys):
        os.write(self.main, keys)

    def still_waiting(self, seconds=0.3):
        time.sleep(seconds)
        return self.child.poll() is None

    def finishes(self, seconds=10):
        """Standard output and exit status, or None when the program is still waiting after seconds."""
        ready, _, _ = select.select([self.child.stdout], [], [], seconds)
        if not ready:
            return None
        try:
            out, err = self.child.communicate(timeout=seconds)
        except subprocess.TimeoutExpired:
            return None
        self.assertEqual(err, b"")
        return out, self.child.returncode

    def test_answer_comes_after_the_line_with_the_fifth_number(self):
        self.type(b"25 3 20 ")
        self.assertTrue(self.still_waiting(), "the program answered before the fifth number")
        self.type(b"-4 100\n")
        self.assertEqual(self.finishes(), (LINES["25 3 20 -4 100"], 0))

    def test_end_of_input_typed_twice_ends_the_program(self):
        # The first Ctrl-D hands over "1 2" without a line feed; the 2 may go
        # on, so the program waits. The second is end of input: the program
        # ends at once, without asking the terminal again.
        self.type(b"1 2")
        self.assertTrue(self.still_waiting())
        self.type(END_OF_INPUT)
        self.assertTrue(self.still_waiting(), "the program took a short read for the end of input")
        self.type(END_OF_INPUT)
        self.assertEqual(self.finishes(), (LINES["1 2"], 0), "the program asked for input after its end")


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
