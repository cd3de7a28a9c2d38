"""The Windows programs on a console, under wine.

    pytest tests/e2e/test_windows_console.py --programs FOLDER --leg windows --run-with wine --objdump OBJDUMP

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
import time

import pytest

from support import RUN_SECONDS, clean_environment

pytestmark = pytest.mark.needs("windows")

NOTICE_UTF8 = "não tem acão prevista".encode("utf-8")
LINES = (b"inseriu valor superior a 20\r\ninseriu valor inferior a 20\r\ninseriu valor superior a 20\r\n"
         b"inseriu valor inferior a 20\r\ninseriu valor superior a 20\r\n")
ESCAPE = re.compile(rb"\x1b\[[0-9;?]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)|\x1b[()][0-9A-Za-z]|\x1b[=>]")


def image_range(objdump, program):
    """The addresses the program's own code is loaded at: [ImageBase, ImageBase + SizeOfImage)."""
    dump = subprocess.run([objdump, "-p", program], capture_output=True, text=True, check=True).stdout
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
    deadline = time.monotonic() + RUN_SECONDS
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


def wait_for(trace, pattern, seconds=RUN_SECONDS):
    """Waits until the relay trace matches pattern (a regular expression): the program has got that far."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        with open(trace, "rb") as f:
            if re.search(pattern, f.read()):
                return True
        time.sleep(0.1)
    return False


@pytest.fixture(scope="module", autouse=True)
def services_started(programs):
    """Wine's own services start with the first program of a prefix and inherit its environment:
    started by a traced program, they would be traced too, and slow. An untraced run starts them."""
    subprocess.run(programs.command("exercicio1"), stdin=subprocess.DEVNULL, capture_output=True, timeout=RUN_SECONDS,
                   check=True)


class Traced:
    """Programs started under wine with its call trace (WINEDEBUG=+relay) in a file, in a folder of
    their own."""

    def __init__(self, programs, work):
        self.programs = programs
        self.work = work
        self.trace = os.path.join(work, "trace")
        self.env = clean_environment({"WINEDEBUG": "+relay", "LANG": "C.UTF-8"})
        self.children = []

    def start(self, name, stdin, stdout):
        with open(self.trace, "wb") as trace:  # the relay trace goes to wine's standard error
            child = subprocess.Popen(self.programs.command(name), stdin=stdin, stdout=stdout, stderr=trace,
                                     cwd=self.work, env=self.env, start_new_session=True)
        self.children.append(child)
        return child

    def stop(self):
        for child in self.children:
            if child.poll() is None:
                child.kill()
            child.wait()
            for stream in (child.stdin, child.stdout):
                if stream is not None:
                    stream.close()


@pytest.fixture
def traced(programs, tmp_path):
    started = Traced(programs, str(tmp_path))
    yield started
    started.stop()


def test_notice_goes_to_the_console_as_utf16_text_in_one_call(programs, objdump, traced):
    main, secondary = pty.openpty()
    child = traced.start("exercicio2", subprocess.PIPE, secondary)
    os.close(secondary)
    child.stdin.write(b"0\n")
    child.stdin.close()
    screen = drain(main, lambda: child.poll() is not None)
    os.close(main)
    assert child.wait(timeout=RUN_SECONDS) == 0
    assert ESCAPE.sub(b"", screen) == NOTICE_UTF8
    low, high = image_range(objdump, programs.path("exercicio2"))
    ours = [args for args, ret in calls(traced.trace, "KERNEL32.WriteConsoleW") if low <= ret < high]
    assert [args[2] for args in ours] == ["00000015"], \
        "exercicio2 itself should write the notice's 21 characters with one WriteConsoleW"


def test_console_reads_ask_for_4_kib_and_answer_after_the_fifth_line(traced):
    main, secondary = pty.openpty()
    child = traced.start("exercicio1", secondary, subprocess.PIPE)
    os.close(secondary)
    # Wine's console discards what is typed before it has set the terminal
    # up, which it may still be doing when the program's first read starts.
    # So Enter is typed until a read returns something (an empty line,
    # which the program skips as white space); then the numbers.
    assert wait_for(traced.trace, rb"Call msvcrt\._read\(00000000,"), "the program never read"
    got_a_line = rb"Ret  msvcrt\._read\(\) retval=0*[1-9a-f]"
    deadline = time.monotonic() + RUN_SECONDS
    while True:
        os.write(main, b"\r")  # Enter, on a console in raw mode
        if wait_for(traced.trace, got_a_line, seconds=2):
            break
        assert time.monotonic() < deadline, "no read returned the Enter typed"
    os.write(main, b"25 3 20 -4 100\r")
    out = drain(child.stdout.fileno(), lambda: child.poll() is not None)
    status = child.wait(timeout=RUN_SECONDS)  # the terminal stays open: the answer must not wait for its end
    os.close(main)
    assert (out, status) == (LINES, 0)
    counts = {args[2] for args, _ in calls(traced.trace, "msvcrt._read") if args[0] == "00000000"}
    assert counts == {"00001000"}


def test_pipe_reads_stay_large(traced):
    child = traced.start("exercicio1", subprocess.PIPE, subprocess.PIPE)
    out, _ = child.communicate(b"25 3 20 -4 100\n", timeout=RUN_SECONDS)
    assert (out, child.returncode) == (LINES, 0)
    counts = {args[2] for args, _ in calls(traced.trace, "msvcrt._read") if args[0] == "00000000"}
    assert counts == {"00010000"}
