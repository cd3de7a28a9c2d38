"""exercicio2 on POSIX: option 3 with a stand-in opener, and the notice on a terminal.

    pytest tests/e2e/test_opener.py --programs FOLDER --leg LEG --stand-in-opener PATH
"""

import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import time

import pytest

from support import ANSWER_SECONDS, RUN_SECONDS, clean_environment, run

pytestmark = pytest.mark.needs("direct")

ADDRESS = "https://www.google.com"
OPENER = "open" if sys.platform == "darwin" else "xdg-open"
NOTICE_LATIN1 = b"n\xe3o tem ac\xe3o prevista"
NOTICE_UTF8 = "não tem acão prevista".encode("utf-8")


def signal_numbers(field):
    """The signals of a SigIgn or SigBlk line, leaving out the C library's own: those below SIGRTMIN
    that are not standard signals (glibc's spawn leaves them ignored, for its own threads' sake)."""
    mask = int(field.split()[1], 16)
    internal = range(32, signal.SIGRTMIN) if sys.platform.startswith("linux") else range(0)
    return [n for n in range(1, 65) if mask >> (n - 1) & 1 and n not in internal]


class OptionThree:
    """exercicio2 run in a working folder of its own, with a folder of its own first on PATH, where
    the stand-in opener records what it was given."""

    def __init__(self, program, folder):
        self.program = program
        self.bin = os.path.join(folder, "bin")
        os.mkdir(self.bin)
        self.work = os.path.join(folder, "work")
        os.mkdir(self.work)
        self.record = os.path.join(folder, "record")

    def run(self, stdin, path, **options):
        env = clean_environment()
        env.update(PATH=path, RECORD=self.record)
        start = time.monotonic()
        result = run([self.program], input=stdin, cwd=self.work, env=env, **options)
        return result, time.monotonic() - start

    def opener_record(self):
        """What the stand-in opener wrote of itself; ends the opener."""
        deadline = time.monotonic() + ANSWER_SECONDS
        while not os.path.exists(self.record) and time.monotonic() < deadline:
            time.sleep(0.05)
        assert os.path.exists(self.record), "the opener did not run"
        with open(self.record, encoding="utf-8") as f:
            pid, argv0, session, *links, descriptors, ignored, blocked = f.read().splitlines()[:9]
            f.seek(0)
            arguments = f.read().splitlines()[9:]
        os.remove(self.record)
        try:
            assert session == "own session"
        finally:
            os.killpg(int(pid), signal.SIGTERM)  # its own session: nobody else ends it
        return {"argv0": argv0, "links": links, "descriptors": descriptors, "ignored": ignored,
                "blocked": blocked, "arguments": arguments}


@pytest.fixture
def option_three(programs, tmp_path):
    return OptionThree(programs.path("exercicio2"), str(tmp_path))


@pytest.mark.needs("helpers")
@pytest.mark.parametrize("stdin", [b"3\n", b"3abc\n"])
def test_starts_the_opener_detached_and_does_not_wait(option_three, stand_in_opener, stdin):
    shutil.copy(stand_in_opener, os.path.join(option_three.bin, OPENER))
    # Reading the output to its end must not wait for the opener either.
    result, seconds = option_three.run(stdin, option_three.bin + os.pathsep + os.environ["PATH"])
    assert (result.returncode, result.stdout, result.stderr) == (0, b"", b"")
    assert seconds < ANSWER_SECONDS, "the program waited for the opener"
    record = option_three.opener_record()
    assert record["argv0"] == OPENER
    assert record["arguments"] == [ADDRESS]
    assert record["links"] == ["/dev/null"] * 3, "the opener holds the program's standard input, output or error"
    assert os.listdir(option_three.work) == []


@pytest.mark.needs("helpers")
def test_the_opener_inherits_nothing_of_the_caller(option_three, stand_in_opener):
    # The caller leaves a pipe open on descriptor 3, ignores SIGINT, SIGPIPE
    # and SIGTERM and blocks SIGUSR1 and SIGTERM: the browser must start
    # with none of that, and must not hold the caller's pipe.
    shutil.copy(stand_in_opener, os.path.join(option_three.bin, OPENER))
    reading, writing = os.pipe()
    os.set_inheritable(writing, True)

    def as_a_careless_parent():
        os.dup2(writing, 3)
        for number in (signal.SIGINT, signal.SIGPIPE, signal.SIGTERM):
            signal.signal(number, signal.SIG_IGN)
        signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGUSR1, signal.SIGTERM})

    try:
        result, _ = option_three.run(b"3\n", option_three.bin + os.pathsep + os.environ["PATH"],
                                     preexec_fn=as_a_careless_parent, close_fds=False)
        os.close(writing)
        writing = None
        # With the program gone, the pipe's end comes at once unless the opener holds it.
        ready, _, _ = select.select([reading], [], [], ANSWER_SECONDS)
        assert ready and os.read(reading, 1) == b"", "the opener holds the caller's pipe"
        assert (result.returncode, result.stderr) == (0, b"")
        record = option_three.opener_record()
        assert record["descriptors"] == "0 1 2"
        assert signal_numbers(record["ignored"]) == [], "signals the opener starts with ignored"
        assert signal_numbers(record["blocked"]) == [], "signals the opener starts with blocked"
    finally:
        for descriptor in (reading, writing):
            if descriptor is not None:
                os.close(descriptor)


def test_no_opener_on_path(option_three):
    result, _ = option_three.run(b"3\n", option_three.bin)
    assert (result.returncode, result.stdout) == (1, b"")
    assert result.stderr == (f"exercicio2: nao foi possivel abrir o endereco {ADDRESS} com {OPENER}: "
                             "No such file or directory\n").encode()


def notice_on_terminal(program, work, env):
    """What the program writes for option 0 with a pseudo-terminal as standard output."""
    main, secondary = pty.openpty()
    child = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=secondary, stderr=subprocess.PIPE, cwd=work,
                             env=env)
    os.close(secondary)
    _, err = child.communicate(b"0\n", timeout=RUN_SECONDS)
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


# The locale variables of a terminal's user, and the text the terminal shows.
# pt_PT locales are not installed on a minimal system: then the name decides.
NOTICE_CASES = [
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


@pytest.mark.parametrize("variables, notice", NOTICE_CASES,
                         ids=[" ".join(f"{k}={v}" for k, v in variables.items()) or "no locale variable"
                              for variables, _ in NOTICE_CASES])
def test_the_terminal_gets_the_text_it_shows(programs, tmp_path, variables, notice):
    assert notice_on_terminal(programs.path("exercicio2"), tmp_path, clean_environment(variables)) == (0, notice, b"")
