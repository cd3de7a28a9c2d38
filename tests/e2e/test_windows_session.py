"""The Windows programs as a user runs them, under wine: a batch file that runs
two programs on one input file, one file as standard input and output (one
handle, a duplicate, or a handle of its own; on a full disk), exercicio2
killed while its command runs, and a console window of the program's own.

    pytest tests/e2e/test_windows_session.py --programs FOLDER --leg windows --run-with wine --console-launcher PATH

Wine gives a program started from a pseudo-terminal a console of its own, as
Explorer does on Windows; started by the command interpreter, the program
shares the interpreter's console (under wine, three processes are on it);
started by the console launcher (console_launcher.cpp), it shares the
launcher's, two processes on one console.
"""

import os
import pty
import select
import subprocess
import termios
import time

import pytest

from support import ANSWER_SECONDS, PRIVATE_MOUNT_POINT, RUN_SECONDS

pytestmark = pytest.mark.needs("windows")

LINES = (b"inseriu valor superior a 20\r\ninseriu valor inferior a 20\r\ninseriu valor superior a 20\r\n"
         b"inseriu valor inferior a 20\r\ninseriu valor superior a 20\r\n")


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


@pytest.fixture(scope="module", autouse=True)
def services_started(programs):
    """Wine's services start with the first program of a prefix and stay: started by a case, they would
    hold its output pipes open. A run with the null device for its input and output starts them."""
    subprocess.run(programs.run_with + ["cmd", "/c", "exit"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=RUN_SECONDS, check=False)


# A .bat that runs one program with its output on NUL, then exercicio3: the second gets the rest of the file.
BATCH_CASES = [
    ("numbers on one line", "exercicio1", b"25 3 20 -4 100 1 2 3 4 5\r\n"),
    ("CR LF lines", "exercicio1", b"25\r\n3\r\n20\r\n-4\r\n100\r\n1\r\n2\r\n3\r\n4\r\n5\r\n"),
    ("a run of blanks past 4 KiB", "exercicio1", b"25 3 20 -4 100" + b" " * 5000 + b"1 2 3 4 5\r\n"),
    ("an option, then numbers", "exercicio2", b"7\r\n1 2 3 4 5\r\n"),
]


@pytest.mark.parametrize("first, data", [case[1:] for case in BATCH_CASES], ids=[case[0] for case in BATCH_CASES])
def test_a_batch_file_the_second_program_gets_the_rest_of_the_file(programs, tmp_path, first, data):
    (tmp_path / "two.bat").write_bytes(f"@echo off\r\n{windows_path(programs.path(first))} > NUL\r\n"
                                       f"{windows_path(programs.path('exercicio3'))}\r\n".encode())
    (tmp_path / "input").write_bytes(data)
    with open(tmp_path / "input", "rb") as stdin:
        result = subprocess.run(programs.run_with + ["cmd", "/c", "two.bat"], stdin=stdin, capture_output=True,
                                cwd=tmp_path, timeout=RUN_SECONDS, check=False)
    assert (result.returncode, result.stdout, result.stderr) == (0, b"1\r\n3\r\n5\r\n8\r\n12\r\n", b"")


# One read-write handle as standard input and output (the console launcher
# given a program and a file): the output goes at the file's end, whatever
# was read ahead, and the next reader starts right after the last number used.
HANDLE_CASES = [
    ("a small input", b"25 3 20 -4 100", b" 1 2\r\n"),
    ("more than a block after the fifth number", b"25 3 20 -4 100", b" 7" * 50000 + b"\r\n"),
]


@pytest.mark.parametrize("used, rest", [case[1:] for case in HANDLE_CASES], ids=[case[0] for case in HANDLE_CASES])
def test_one_handle_as_both_the_output_at_the_end_and_the_next_reader_after_the_last_number(
        programs, console_launcher, tmp_path, used, rest):
    path = tmp_path / "input"
    path.write_bytes(used + rest)
    result = subprocess.run(programs.run_with + [console_launcher, windows_path(programs.path("exercicio1")),
                                                 windows_path(path)],
                            stdin=subprocess.DEVNULL, capture_output=True, cwd=tmp_path, timeout=RUN_SECONDS,
                            check=False)
    assert (result.returncode, result.stderr) == (0, b"")
    assert path.read_bytes() == used + rest + LINES, "the file afterwards"
    assert result.stdout == rest + LINES, "what the next reader gets"


# A full disk in a mount namespace of its own: a tmpfs of four pages, the
# input one whole page (so that a write at its end needs another) and the
# rest filled. The launcher opens the input by its Windows path, and wine's
# server, outside the namespace, opens it there: through the root of the
# namespace's shell, /proc/PID/root, reached through Z:.
FULL_DISK = "set -e\n" + PRIVATE_MOUNT_POINT + r"""mount -t tmpfs -o size=$((4 * $3)) tmpfs "$1"
cp "$2" "$1/input"
cat /dev/zero >"$1/filler" 2>/dev/null || :
input="Z:\\proc\\$$\\root$4"
shift 4
"$@" "$input"
"""


def test_one_handle_as_both_on_a_full_disk_the_runtimes_reason_and_the_next_reader_after_the_last_number(
        programs, console_launcher, mount_namespace, tmp_path):
    """The same reason as a handle of its own gets from the C runtime, and nothing written."""
    page = os.sysconf("SC_PAGE_SIZE")
    used = b"25 3 20 -4 100"
    data = used + b" " * (page - len(used) - 2) + b"\r\n"
    (tmp_path / "data").write_bytes(data)
    mount = tmp_path / "small"
    mount.mkdir()
    where = str(mount / "input").replace("/", "\\")
    command = (mount_namespace["outer"] + ["sh", "-c", FULL_DISK, "sh", str(mount), str(tmp_path / "data"), str(page),
                                           where] + mount_namespace["inner"]
               + programs.run_with + [console_launcher, "--error-apart", windows_path(programs.path("exercicio1"))])
    result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, cwd=tmp_path, timeout=RUN_SECONDS,
                            check=False)
    assert (result.returncode, result.stderr) == (
        1, b"exercicio1: erro ao escrever na saida padrao: No space left on device\r\n")
    assert result.stdout == data[len(used):], "what the next reader gets: the input after the fifth number, alone"


# Only a handle that shares standard input's file pointer has the output put
# at the file's end; a handle of its own is written where it stands, and a
# second writer on it follows the program's lines.


# Read to its end, the input's pointer stands where the handle of its own
# does, at the file's end: nothing that can be read tells them apart.
APPEND_CASES = [
    ("more numbers after the fifth", b"25 3 20 -4 100\r\n30 40 50 60 70\r\n"),
    ("the input read to its end, both pointers there", b"25 3 20 -4 100"),
]


@pytest.mark.parametrize("data", [case[1] for case in APPEND_CASES], ids=[case[0] for case in APPEND_CASES])
def test_a_handle_of_its_own_at_the_end_is_followed_by_a_second_writer(programs, console_launcher, tmp_path, data):
    """As cmd's < f >> f hands a group of commands one handle for reading and another for writing."""
    path = tmp_path / "f"
    path.write_bytes(data)
    line = f'cmd /c "{windows_path(programs.path("exercicio1"))} & echo fim"'
    result = subprocess.run(programs.run_with + [console_launcher, "--append", windows_path(path), line],
                            stdin=subprocess.DEVNULL, capture_output=True, cwd=tmp_path, timeout=RUN_SECONDS,
                            check=False)
    assert (result.returncode, result.stderr) == (0, b"")
    assert path.read_bytes() == data + LINES + b"fim\r\n"


def test_one_linux_descriptor_as_both_from_a_shell(programs, tmp_path):
    """wine exercicio1.exe <> f >&0: wine makes two handles of the one descriptor."""
    path = tmp_path / "f"
    data = b"25 3 20 -4 100\r\n30 40 50 60 70\r\n"
    path.write_bytes(data)
    with open(path, "r+b") as shared:
        result = subprocess.run(programs.command("exercicio1"), stdin=shared, stdout=shared, stderr=subprocess.PIPE,
                                cwd=tmp_path, timeout=RUN_SECONDS, check=False)
        rest = shared.read()
    assert (result.returncode, result.stderr) == (0, b"")
    assert path.read_bytes() == data + LINES, "the file afterwards"
    assert rest == data[len(b"25 3 20 -4 100"):] + LINES, "what the next reader gets"


def test_a_failed_write_to_a_read_only_duplicate_leaves_the_next_reader_after_the_last_number(programs, tmp_path):
    """cmd's 1>&0 duplicates the read-only handle of <: the write fails, and the second program of the
    batch file reads on right after the first one's fifth number, past the console's 4 KiB."""
    (tmp_path / "big.txt").write_bytes(b"25 3 20 -4 100" + b" " * 5000 + b"30 40 50 60 70\r\n")
    (tmp_path / "two.bat").write_bytes(
        f"@echo off\r\ncall :two < big.txt\r\ngoto :eof\r\n:two\r\n"
        f"{windows_path(programs.path('exercicio1'))} 1>&0\r\n{windows_path(programs.path('exercicio3'))}\r\n".encode())
    result = subprocess.run(programs.run_with + ["cmd", "/c", "two.bat"], stdin=subprocess.DEVNULL,
                            capture_output=True, cwd=tmp_path, timeout=RUN_SECONDS, check=False)
    assert result.stdout == b"24\r\n56\r\n96\r\n144\r\n200\r\n"
    assert result.stderr == b"exercicio1: erro ao escrever na saida padrao: Bad file descriptor\r\n"


def test_a_read_only_duplicate_from_a_linux_shell_reads_as_cmds_does(programs, tmp_path):
    """wine exercicio1.exe < f 1>&0: the write fails with the C runtime's reason, as through cmd's 1>&0,
    and the next reader starts right after the fifth number."""
    path = tmp_path / "f"
    data = b"25 3 20 -4 100\r\n30 40 50 60 70\r\n"
    path.write_bytes(data)
    with open(path, "rb") as read_only:
        result = subprocess.run(programs.command("exercicio1"), stdin=read_only, stdout=read_only,
                                stderr=subprocess.PIPE, cwd=tmp_path, timeout=RUN_SECONDS, check=False)
        rest = read_only.read()
    assert (result.returncode, result.stderr) == (
        1, b"exercicio1: erro ao escrever na saida padrao: Bad file descriptor\r\n")
    assert rest == data[len(b"25 3 20 -4 100"):], "what the next reader gets"
    assert path.read_bytes() == data


# exercicio2 with one handle as its three streams, past a block of input,
# where md fails: what md says, and the program's own error line after it,
# go after the input, and the next reader starts right after the option.
MD_CASES = [
    ("pasta1 already there", "directory", 0, b""),
    ("a file named pasta1 in the way: the error line last", "file", 1,
     b"exercicio2: nao foi possivel criar a pasta pasta1: File exists\r\n"),
]


@pytest.mark.parametrize("kind, status, last", [case[1:] for case in MD_CASES], ids=[case[0] for case in MD_CASES])
def test_exercicio2_one_handle_as_its_three_streams_what_md_writes_goes_at_the_end(
        programs, console_launcher, tmp_path, kind, status, last):
    if kind == "directory":
        (tmp_path / "pasta1").mkdir()
    else:
        (tmp_path / "pasta1").write_bytes(b"nao sou uma pasta\r\n")
    path = tmp_path / "f"
    data = b"1" + b" 7" * 40000 + b"\r\n"
    path.write_bytes(data)
    result = subprocess.run(programs.run_with + [console_launcher, windows_path(programs.path("exercicio2")),
                                                 windows_path(path)],
                            stdin=subprocess.DEVNULL, capture_output=True, cwd=tmp_path, timeout=RUN_SECONDS,
                            check=False)
    assert (result.returncode, result.stderr) == (status, b"")
    after = path.read_bytes()
    said = after[len(data):]
    assert after.startswith(data) and said.strip(), f"the file afterwards: ...{after[len(data) - 20:]!r}"
    assert said.endswith(b"\n" + last), f"the file's last lines: {said!r}"
    assert result.stdout == data[1:] + said, "what the next reader gets"


@pytest.mark.parametrize("option", ["1", "3"], ids=["md", "start"])
def test_exercicio2_killed_while_its_command_runs_leaves_the_next_reader_after_the_option(
        programs, console_launcher, tmp_path, option):
    """The unread input is given back before md or start runs. The launcher stands in for the command
    interpreter (COMSPEC, set in the batch file: wine's own COMSPEC comes from its registry) and ends
    exercicio2 while it waits for the command: the batch file's next program reads on right after the
    option."""
    (tmp_path / "input").write_bytes(option.encode() + b" 5 5 5 5 5\r\n")
    (tmp_path / "two.bat").write_bytes(
        f"@echo off\r\nset COMSPEC={windows_path(console_launcher)}\r\ncall :two < input\r\ngoto :eof\r\n"
        f":two\r\n{windows_path(programs.path('exercicio2'))}\r\necho %errorlevel%\r\n"
        f"{windows_path(programs.path('exercicio3'))}\r\n".encode())
    result = subprocess.run(programs.run_with + ["cmd", "/c", "two.bat"], stdin=subprocess.DEVNULL,
                            capture_output=True, cwd=tmp_path, timeout=RUN_SECONDS, check=False)
    assert (result.stdout, result.stderr) == (b"9\r\n4\r\n8\r\n12\r\n16\r\n20\r\n", b""), \
        "exercicio2 ended by the stand-in (status 9), then exercicio3 on the five numbers after the option"
    assert not (tmp_path / "pasta1").exists()


class ConsoleOfItsOwn:
    """A command started on a pseudo-terminal of its own, in a folder of its own, and what it shows."""

    def __init__(self, command, work, stdin=None):
        self.main, secondary = pty.openpty()
        self.child = subprocess.Popen(command, stdin=secondary if stdin is None else stdin, stdout=secondary,
                                      stderr=secondary, cwd=work, start_new_session=True)
        os.close(secondary)
        self.screen = b""

    def stop(self):
        if self.child.poll() is None:
            self.child.kill()
        self.child.wait()
        if self.child.stdin is not None:
            self.child.stdin.close()
        os.close(self.main)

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
        deadline = time.monotonic() + RUN_SECONDS
        while termios.tcgetattr(self.main)[3] & (termios.ICANON | termios.ECHO):
            assert time.monotonic() < deadline, "the console never set the terminal up"
            self.read_screen(0.05)
        while time.monotonic() < deadline:
            before = len(self.screen)
            os.write(self.main, b" ")
            self.read_screen(1, lambda: len(self.screen) > before)
            if len(self.screen) > before:
                os.write(self.main, line)
                return
        pytest.fail("the console never took a key")

    def lines_shown(self):
        return self.screen.replace(b"\r\r\n", b"\r\n").count(b"inseriu valor") == 5

    def ends_within_its_bound(self):
        try:
            return self.child.wait(timeout=ANSWER_SECONDS)
        except subprocess.TimeoutExpired:
            return pytest.fail(f"still running {ANSWER_SECONDS} s after its input: it waits for Enter")


@pytest.fixture
def console(tmp_path):
    """Starts a command on a console of its own: console(command, stdin=None)."""
    started = []

    def start(command, stdin=None):
        started.append(ConsoleOfItsOwn(command, tmp_path, stdin))
        return started[-1]

    yield start
    for one in started:
        one.stop()


def test_waits_for_enter_after_its_lines(programs, console):
    shown = console(programs.command("exercicio1"))
    shown.type_when_the_console_reads(b"25 3 20 -4 100\r")
    shown.read_screen(RUN_SECONDS, shown.lines_shown)
    assert shown.lines_shown(), f"the lines did not show: {shown.screen!r}"
    shown.read_screen(1.5)
    assert shown.child.poll() is None, "the window closed before Enter"
    assert b"inseriu" not in shown.screen.rsplit(b"inseriu valor superior a 20", 1)[1], \
        "something was written after the lines"
    os.write(shown.main, b"\r")
    assert shown.child.wait(timeout=RUN_SECONDS) == 0


@pytest.mark.parametrize("started_by", ["the command interpreter", "another console program"])
def test_ends_at_once_sharing_its_console(programs, console_launcher, console, started_by):
    program = windows_path(programs.path("exercicio1"))
    if started_by == "the command interpreter":
        command = programs.run_with + ["cmd", "/c", program]
    else:
        command = programs.run_with + [console_launcher, program]
    shown = console(command)
    shown.type_when_the_console_reads(b"25 3 20 -4 100\r")
    assert shown.ends_within_its_bound() == 0


@pytest.mark.parametrize("closed", [True, False], ids=["the pipe closed after the input", "the pipe kept open"])
def test_ends_at_once_with_input_from_a_pipe(programs, console, closed):
    shown = console(programs.command("exercicio1"), stdin=subprocess.PIPE)
    shown.child.stdin.write(b"25 3 20 -4 100\r\n")
    shown.child.stdin.flush()
    if closed:
        shown.child.stdin.close()
    assert shown.ends_within_its_bound() == 0
    shown.read_screen(2, shown.lines_shown)
    assert shown.lines_shown(), f"the lines did not show: {shown.screen!r}"
