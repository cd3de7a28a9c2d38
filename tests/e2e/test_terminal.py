"""The programs with a terminal (a pseudo-terminal) as standard input, and as
all three standard streams.

    pytest tests/e2e/test_terminal.py --programs FOLDER --leg LEG

A terminal hands over a line at a time, and gives end of input once for each
Ctrl-D typed: the program must answer as soon as the fifth number's line is
typed, and must not ask for input again once it has seen its end.
"""

import os
import pty
import select
import subprocess
import time

import pytest

from support import ANSWER_SECONDS, clean_environment, over_proc

pytestmark = pytest.mark.needs("direct")

END_OF_INPUT = b"\x04"  # Ctrl-D, the terminal's default VEOF
LINES = {
    "25 3 20 -4 100": b"inseriu valor superior a 20\ninseriu valor inferior a 20\ninseriu valor superior a 20\n"
    b"inseriu valor inferior a 20\ninseriu valor superior a 20\n",
    "1 2": b"inseriu valor inferior a 20\n" * 5,
}


class Terminal:
    """exercicio1 started with a pseudo-terminal as standard input, and the keys typed on it."""

    def __init__(self, program, work):
        self.main, secondary = pty.openpty()
        self.child = subprocess.Popen([program], stdin=secondary, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      cwd=work, env=clean_environment())
        os.close(secondary)

    def stop(self):
        if self.child.poll() is None:
            self.child.kill()
        self.child.communicate()
        os.close(self.main)

    def type(self, keys):
        os.write(self.main, keys)

    def still_waiting(self, seconds=0.3):
        time.sleep(seconds)
        return self.child.poll() is None

    def finishes(self, seconds=ANSWER_SECONDS):
        """Standard output and exit status, or None when the program is still waiting after seconds."""
        ready, _, _ = select.select([self.child.stdout], [], [], seconds)
        if not ready:
            return None
        try:
            out, err = self.child.communicate(timeout=seconds)
        except subprocess.TimeoutExpired:
            return None
        assert err == b""
        return out, self.child.returncode


@pytest.fixture
def terminal(programs, tmp_path):
    started = Terminal(programs.path("exercicio1"), tmp_path)
    yield started
    started.stop()


def test_answer_comes_after_the_line_with_the_fifth_number(terminal):
    terminal.type(b"25 3 20 ")
    assert terminal.still_waiting(), "the program answered before the fifth number"
    terminal.type(b"-4 100\n")
    assert terminal.finishes() == (LINES["25 3 20 -4 100"], 0)


def test_end_of_input_typed_twice_ends_the_program(terminal):
    # The first Ctrl-D hands over "1 2" without a line feed; the 2 may go
    # on, so the program waits. The second is end of input: the program
    # ends at once, without asking the terminal again.
    terminal.type(b"1 2")
    assert terminal.still_waiting()
    terminal.type(END_OF_INPUT)
    assert terminal.still_waiting(), "the program took a short read for the end of input"
    terminal.type(END_OF_INPUT)
    assert terminal.finishes() == (LINES["1 2"], 0), "the program asked for input after its end"


# One terminal as standard input, output and error, as an interactive run has it: what is typed, the
# locale, and what the terminal then shows besides the typed line.
ALL_THREE = [
    ("exercicio1", b"25 3 20 -4 100\n", {"LC_ALL": "C"}, LINES["25 3 20 -4 100"].replace(b"\n", b"\r\n")),
    # The notice, Latin-1 in the program, as the UTF-8 that the terminal shows: C3 A3 for each a-tilde.
    ("exercicio2", b"7\n", {"LC_ALL": "C.UTF-8"}, b"n\xc3\xa3o tem ac\xc3\xa3o prevista"),
]


@pytest.mark.parametrize("no_proc", [pytest.param(False, id="with /proc"),
                                     pytest.param(True, id="without /proc", marks=pytest.mark.needs("no-proc"))])
@pytest.mark.parametrize("name, typed, variables, shown", ALL_THREE, ids=[row[0] for row in ALL_THREE])
def test_one_terminal_as_all_three_streams(programs, tmp_path, request, name, typed, variables, shown, no_proc):
    """The terminal shows what was typed, then the program's text (each line feed as CR LF), and nothing
    else; the status is 0. Without /proc too (an empty tmpfs over it), as in a chroot that has none."""
    prefix = over_proc(request.getfixturevalue("proc_namespace")) if no_proc else []
    main, secondary = pty.openpty()
    child = None
    try:
        child = subprocess.Popen(prefix + [programs.path(name)], stdin=secondary, stdout=secondary, stderr=secondary,
                                 cwd=tmp_path, env=clean_environment(variables))
        os.close(secondary)
        secondary = None
        os.write(main, typed)
        status = child.wait(timeout=ANSWER_SECONDS)
        screen = b""
        while select.select([main], [], [], ANSWER_SECONDS)[0]:
            try:
                chunk = os.read(main, 65536)
            except OSError:  # EIO: nothing holds the terminal open any more
                break
            if not chunk:
                break
            screen += chunk
    finally:
        if child is not None and child.poll() is None:
            child.kill()
            child.wait()
        if secondary is not None:
            os.close(secondary)
        os.close(main)
    assert (status, screen) == (0, typed.replace(b"\n", b"\r\n") + shown)
