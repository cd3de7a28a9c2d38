"""The case table, cases.txt, run against the built programs: one test for
each case, and one for each surrounding that a case is run under. The
table's format is described at the top of cases.txt.

    pytest tests/e2e/test_cases.py --programs FOLDER --leg LEG [--run-with PREFIX] [--faults-library PATH]
           [-m PROGRAM] [-k EXPRESSION]

Each test's id is "PROGRAM: TITLE", followed by ", under SURROUNDING" for a
surrounding's run, and each test is marked with its program: -m exercicio3
runs exercicio3's cases (CTest's e2e.exercicio3), -k 'exercicio3 and
same-file' those of its cases run under same-file. The installed package's
test (debian/tests/control) runs the whole table against /usr/bin.

A case says what it needs of its leg (legs.py): its platform (only), a
small stack, the fault library. Cases that need what this machine lacks (a
mount namespace of their own, for a full file system) are skipped with the
reason.
"""

import ast
import contextlib
import dataclasses
import os
import re
import resource
import signal
import subprocess
import time
import warnings

import pytest

import legs
from support import ANSWER_SECONDS, PRIVATE_MOUNT_POINT, RUN_SECONDS, clean_environment, program_names

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cases.txt")

# A string of the table: a Python bytes literal without its b, and a repeat.
STRING = re.compile(r'("(?:[^"\\]|\\.)*")(?:\s*\*\s*(\d+))?\s*')
STDIN_KINDS = ("pipe", "file", "directory", "closed", "nonblocking", "late", "same-file")
# The late writer's pause, and the CPU time the program may use in all (it
# has ANSWER_SECONDS to answer while the pipe stays open): a program that
# polled the empty pipe in a loop would use about the whole pause.
LATE_PAUSE_SECONDS = 1.0
LATE_CPU_SECONDS = 0.25


# A full pipe as standard output is drained after this pause; the CPU time
# bound is the late writer's.
DRAIN_PAUSE_SECONDS = 1.0
# The size of the file system that the full-disk surrounding fills.
SMALL_FILESYSTEM = "16k"
# The full-disk surrounding's standard output, made in a mount namespace of
# the case's own: $1 is the mount point, the rest the program's command.
FULL_DISK = f"""set -e
{PRIVATE_MOUNT_POINT}mount -t tmpfs -o size={SMALL_FILESYSTEM} tmpfs "$1"
exec >"$1/output"
cat /dev/zero >"$1/filler" 2>/dev/null || :
shift
exec "$@"
"""
PLATFORM_WORDS = ("posix", "windows")


class TableError(Exception):
    pass


@dataclasses.dataclass(frozen=True)
class Case:
    """One case of the table, or a case run under a surrounding (dataclasses.replace of its row)."""

    program: str
    title: str
    where: str  # the table's file and line
    given: bytes = b""  # standard input (the table's in)
    out: bytes = b""
    err: bytes | None = None  # None: empty
    status: int = 0
    stdin: str = "pipe"
    rest: bytes | None = None
    file_after: bytes | None = None
    stack: int | None = None  # KiB
    stdout: str = "pipe"
    stderr: str = "pipe"
    unbuffered: bool = False
    out_checked: bool = True
    err_checked: bool = True  # False: only the err lines at its end are compared
    env: tuple[tuple[str, str], ...] = ()
    umask: int = 0o022
    cwd_removed: bool = False
    setup: tuple[tuple[str, str, object], ...] = ()  # (make-dir | make-file | make-link, name, content)
    expect: tuple[tuple[str, str, object], ...] = ()  # (expect-..., name, content)
    only: str | None = None
    under: tuple[str, ...] = ()
    surrounding: tuple[str, str] | None = None  # (name, what it is)
    fsize: int | None = None
    faults: tuple[tuple[str, str], ...] = ()


def literal(token, where):
    """The bytes of one quoted string of the table, by Python's own bytes literal; an unknown escape
    or a byte that is not ASCII is an error."""
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("error")  # an invalid escape warns, and would be kept as it is
            return ast.literal_eval("b" + token)
    except (SyntaxError, ValueError, DeprecationWarning) as error:
        raise TableError(f"{where}: {token}: {getattr(error, 'msg', error)}") from None


def strings(rest, where):
    """Concatenation of the quoted strings in rest (with optional * N)."""
    out = b""
    pos = 0
    while pos < len(rest):
        m = STRING.match(rest, pos)
        if not m:
            raise TableError(f"{where}: expected a quoted string at: {rest[pos:]}")
        out += literal(m.group(1), where) * int(m.group(2) or 1)
        pos = m.end()
    return out


def parse_line(case, word, rest, where, platform):
    """The fields that one line of a case changes."""
    first, _, after = rest.partition(" ")
    if word in ("out", "err", "err-unchecked", "status", "rest", "file-after") and first in PLATFORM_WORDS:
        if first != platform:
            return {}  # another platform's expected line
        rest = after.strip()
    name, _, value = rest.partition("=")
    if word == "in":
        return {"given": case.given + strings(rest, where)}
    if word == "out":
        return {"out": case.out + strings(rest, where)}
    if word in ("err", "rest"):
        return {word: (getattr(case, word) or b"") + strings(rest, where)}
    if word == "file-after":
        return {"file_after": (case.file_after or b"") + strings(rest, where)}
    if word == "stack" and rest.isdigit():
        return {"stack": int(rest)}
    if word == "out-unchecked" and not rest:
        return {"out_checked": False}
    if word == "err-unchecked" and not rest:
        return {"err_checked": False}
    if word == "status":
        return {"status": int(rest)}
    if word == "stdin" and rest in STDIN_KINDS:
        return {"stdin": rest}
    if word == "stdout" and rest in ("full", "file", "nonblocking-full"):
        return {"stdout": rest}
    if word == "stderr" and rest in ("closed", "full", "same-file"):
        return {"stderr": rest}
    if word == "buffering" and rest == "none":
        return {"unbuffered": True}
    if word == "umask" and re.fullmatch(r"[0-7]{3}", rest):
        return {"umask": int(rest, 8)}
    if word == "cwd" and rest == "removed":
        return {"cwd_removed": True}
    if word == "env" and "=" in rest:
        return {"env": case.env + ((name, value),)}
    if word == "fault" and "=" in rest:
        return {"faults": case.faults + ((name, value),), "only": "posix"}
    if word == "only" and rest in PLATFORM_WORDS:
        return {"only": rest}
    if word == "under" and rest and all(name in SURROUNDINGS for name in rest.split()):
        return {"under": case.under + tuple(rest.split())}
    if word in ("make-dir", "expect-dir", "expect-none"):
        line = ((word, rest, None),)
        return {"setup": case.setup + line} if word == "make-dir" else {"expect": case.expect + line}
    if word == "expect-mode":
        name, _, mode = rest.partition(" ")
        return {"expect": case.expect + ((word, name, int(mode, 8)),)}
    if word in ("make-file", "expect-file"):
        name, _, content = rest.partition(" ")
        line = ((word, name, strings(content, where)),)
        return {"setup": case.setup + line} if word == "make-file" else {"expect": case.expect + line}
    if word in ("make-link", "expect-link") and len(rest.split()) == 2:
        line = (tuple([word] + rest.split()),)
        return {"setup": case.setup + line} if word == "make-link" else {"expect": case.expect + line}
    raise TableError(f"{where}: unknown line '{word} {rest}'")


def write_failure(case, reason):
    """The case's expectation when standard output fails with reason: status 1 and the write line."""
    line = f"{case.program}: erro ao escrever na saida padrao: {reason}\n".encode()
    return {"status": 1, "err": (case.err or b"") + line}


def read_failure(case, stdin, reasons, platform):
    """Standard input that every read fails on, with reasons[platform]: the row's own output, which must
    be that of an empty input, then status 1 and the read line."""
    if case.given or case.stdin != "pipe":
        raise TableError(f"{case.where}: under {stdin} needs a row with empty input from a pipe: a failed read "
                         "gives what no input gives")
    line = f"{case.program}: erro ao ler a entrada padrao: {reasons[platform]}\n".encode()
    return {"stdin": stdin, "status": 1, "err": (case.err or b"") + line}


def under_file(_case, _platform):
    return {"stdin": "file"}


def under_directory(case, platform):
    return read_failure(case, "directory", {"posix": "Is a directory", "windows": "Invalid argument"}, platform)


def under_closed(case, platform):
    return read_failure(case, "closed", {"posix": "Bad file descriptor", "windows": "Invalid argument"}, platform)


def under_nonblocking(_case, _platform):
    return {"stdin": "nonblocking", "only": "posix"}


def under_late(_case, _platform):
    return {"stdin": "late", "only": "posix"}


def under_same_file(case, platform):
    written = case.out.replace(b"\n", b"\r\n") if platform == "windows" else case.out
    return {"stdin": "same-file", "file_after": case.given + written,
            # the next reader gets what was written too
            "rest": None if case.rest is None else case.rest + written,
            "out": b""}  # all of it went into the file


def under_stack16(_case, _platform):
    return {"stack": 16}


def under_stack16_long_blanks(case, _platform):
    return {"stack": 16, "given": b" " * 200000 + case.given}


def under_nonblocking_full(_case, _platform):
    return {"stdout": "nonblocking-full", "only": "posix"}


def under_short_writes(_case, _platform):
    return {"faults": (("EXERCICIOS_STDOUT_WRITE_MAX", "7"),), "only": "posix"}


def under_full(case, _platform):
    return {"stdout": "full", **write_failure(case, "No space left on device")}


def under_full_disk(case, _platform):
    return {"stdout": "full-disk", **write_failure(case, "No space left on device")}


def under_fsize(case, _platform):
    fsize = max(1, len(case.out) // 2)
    return {"stdout": "file", "only": "posix", "fsize": fsize, "out": case.out[:fsize],
            **write_failure(case, "File too large")}


# name: (what the case's title gets, the fields it changes, given the case and the platform)
SURROUNDINGS = {
    "file": ("standard input a regular file", under_file),
    "directory": ("a directory as standard input: a read error", under_directory),
    "closed": ("standard input closed: a read error", under_closed),
    "nonblocking": ("a non-blocking standard input", under_nonblocking),
    "late": ("a non-blocking standard input written late and kept open", under_late),
    "same-file": ("one file as input and output", under_same_file),
    "stack16": ("a 16 KiB stack", under_stack16),
    "stack16-long-blanks": ("a 16 KiB stack and a long run of blanks", under_stack16_long_blanks),
    "nonblocking-full": ("a full non-blocking standard output", under_nonblocking_full),
    "short-writes": ("standard output taking 7 bytes a write", under_short_writes),
    "full": ("a full device as standard output", under_full),
    "full-disk": ("a full file system", under_full_disk),
    "fsize": ("a file-size limit, SIGXFSZ ignored", under_fsize),
}


def expanded(case, platform):
    """The case, then one case for each surrounding it is run under."""
    out = [case]
    for name in case.under:
        title, change = SURROUNDINGS[name]
        out.append(dataclasses.replace(case, surrounding=(name, title), under=(), **change(case, platform)))
    return out


def parse(path, platform="posix"):
    cases = []
    with open(path, encoding="utf-8") as table:
        for number, line in enumerate(table, 1):
            where = f"{path}:{number}"
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            word, _, rest = line.partition(" ")
            rest = rest.strip()
            if word == "case":
                program, _, title = rest.partition(" ")
                cases.append(Case(program, title, where))
            elif not cases:
                raise TableError(f"{where}: '{word}' before the first case")
            else:
                cases[-1] = dataclasses.replace(cases[-1], **parse_line(cases[-1], word, rest, where, platform))
    # A next reader needs a file.
    cases = [dataclasses.replace(case, stdin="file") if case.rest is not None and case.stdin == "pipe" else case
             for case in cases]
    cases = [derived for case in cases for derived in expanded(case, platform)]
    for case in cases:
        if case.stderr != "pipe" and case.err is not None:
            raise TableError(f"{case.where}: err with standard error {case.stderr}: nothing to compare")
        if case.stderr == "same-file" and case.stdin != "same-file":
            raise TableError(f"{case.where}: stderr same-file needs stdin same-file")
    seen = {}
    for case in cases:
        if case_id(case) in seen:
            raise TableError(f"{case.where}: the same program and title as at {seen[case_id(case)]}")
        seen[case_id(case)] = case.where
    return cases


def case_id(case):
    """How pytest names the case: the program, the title, and the surrounding it runs under."""
    under = f", under {case.surrounding[0]}" if case.surrounding else ""
    return f"{case.program}: {case.title}{under}"


def show(data):
    return repr(data) if len(data) <= 200 else repr(data[:200]) + f"... ({len(data)} bytes)"


def environment(case, faults_library):
    if case.stack is not None:
        return {}
    env = clean_environment({"LC_ALL": "C"})
    if case.unbuffered or case.faults:
        # stdbuf and short-writes preload a library; a sanitizer runtime would insist on coming first.
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    env.update(case.env)
    if case.faults:
        env["LD_PRELOAD"] = faults_library
        env.update(case.faults)
    return env


def read_all(descriptor):
    data = b""
    while chunk := os.read(descriptor, 65536):
        data += chunk
    return data


def fill(descriptor):
    """Writes into a non-blocking pipe until it is full; returns how many bytes that took."""
    count = 0
    while True:
        try:
            count += os.write(descriptor, b"#" * 65536)
        except BlockingIOError:
            return count


def reap(child):
    """Waits for child to end, within the runner's timeout; returns the CPU time it used."""
    deadline = time.monotonic() + RUN_SECONDS
    while time.monotonic() < deadline:
        pid, status, usage = os.wait4(child.pid, os.WNOHANG)
        if pid != 0:
            child.returncode = os.waitstatus_to_exitcode(status)
            return usage.ru_utime + usage.ru_stime
        time.sleep(0.02)
    raise subprocess.TimeoutExpired(child.args, RUN_SECONDS)


def wait_late(child, writer, data):
    """The late writer: writes data after a pause and keeps the pipe open. Returns the
    problems seen: no answer while the pipe stays open, or too much CPU time."""
    time.sleep(LATE_PAUSE_SECONDS)
    os.write(writer, data)
    deadline = time.monotonic() + ANSWER_SECONDS
    while time.monotonic() < deadline:
        pid, status, usage = os.wait4(child.pid, os.WNOHANG)
        if pid != 0:
            child.returncode = os.waitstatus_to_exitcode(status)
            seconds = usage.ru_utime + usage.ru_stime
            if seconds > LATE_CPU_SECONDS:
                return [f"used {seconds:.2f} s of CPU time waiting {LATE_PAUSE_SECONDS} s for input"
                        f" (at most {LATE_CPU_SECONDS} s)"]
            return []
        time.sleep(0.02)
    return [f"no answer within {ANSWER_SECONDS} s of the input, with its pipe still open"]


def run_program(case, command, folder, scratch, faults_library, namespace):
    """Runs the program as the case says: (exit status, stdout, stderr, rest of the input file,
    the whole input file afterwards, problems seen while it ran). namespace: for the full-disk
    surrounding, the commands of mount_namespace."""
    if case.unbuffered:
        command = ["stdbuf", "-o0"] + command
    kind = case.stdin
    options = {"cwd": folder, "env": environment(case, faults_library), "umask": case.umask}
    in_child = []  # done in the child before the program starts, after it entered cwd
    if kind == "closed":
        in_child.append(lambda: os.close(0))
    if case.stderr == "closed":
        in_child.append(lambda: os.close(2))
    if case.cwd_removed:
        in_child.append(lambda: os.rmdir(folder))
    if case.stack is not None:
        limit = case.stack * 1024
        in_child.append(lambda: resource.setrlimit(resource.RLIMIT_STACK, (limit, limit)))
    if case.fsize is not None:
        # Ignored, SIGXFSZ lets the write past the limit fail with EFBIG instead of killing the program.
        in_child.append(lambda: signal.signal(signal.SIGXFSZ, signal.SIG_IGN))
        in_child.append(lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (case.fsize, case.fsize)))
    if in_child:
        options["preexec_fn"] = lambda: [action() for action in in_child]
    descriptor = writer = drain = None
    rest = whole = output = None
    path = os.path.join(scratch, "input")
    problems = []
    with contextlib.ExitStack() as files:
        if case.stdout == "full":
            options["stdout"] = files.enter_context(open("/dev/full", "wb"))
        elif case.stdout == "file":
            output = options["stdout"] = files.enter_context(open(os.path.join(scratch, "output"), "w+b"))
        elif case.stdout == "full-disk":
            # Mounted, filled and made the program's standard output in its own mount namespace.
            mount = os.path.join(scratch, "small")
            os.mkdir(mount)
            command = namespace["outer"] + ["sh", "-c", FULL_DISK, "sh", mount] + namespace["inner"] + command
            options["stdout"] = subprocess.DEVNULL
        elif case.stdout == "nonblocking-full":
            drain, full_end = os.pipe()
            files.callback(os.close, drain)
            os.set_blocking(full_end, False)
            filler = fill(full_end)
            options["stdout"] = full_end
        else:
            options["stdout"] = subprocess.PIPE
        if case.stderr == "full":
            options["stderr"] = files.enter_context(open("/dev/full", "wb"))
        elif case.stderr == "pipe":
            options["stderr"] = subprocess.PIPE
        if kind in ("file", "same-file"):
            with open(path, "wb") as f:
                f.write(case.given)
            descriptor = os.open(path, os.O_RDONLY if kind == "file" else os.O_RDWR)
            files.callback(os.close, descriptor)
        elif kind == "directory":
            descriptor = os.open(scratch, os.O_RDONLY)
            files.callback(os.close, descriptor)
        elif kind in ("nonblocking", "late"):
            descriptor, writer = os.pipe()
            files.callback(os.close, descriptor)
            files.callback(lambda: writer is None or os.close(writer))  # unless closed already
            os.set_blocking(descriptor, False)
        if kind == "pipe":
            options["stdin"] = subprocess.PIPE
        elif descriptor is not None:
            options["stdin"] = descriptor
        if kind == "same-file" and case.stdout == "pipe":
            options["stdout"] = descriptor
        if case.stderr == "same-file":
            options["stderr"] = descriptor
        with subprocess.Popen(command, **options) as child:
            try:
                if drain is not None:
                    os.close(full_end)  # the program's end of the full pipe is its own now
                    if kind == "pipe":
                        child.stdin.write(case.given)
                        child.stdin.close()
                    time.sleep(DRAIN_PAUSE_SECONDS)  # the program meets a full pipe, and must wait
                    out = read_all(drain)[filler:]
                    err = child.stderr.read() if child.stderr is not None else b""
                    seconds = reap(child)
                    if seconds > LATE_CPU_SECONDS:
                        problems.append(f"used {seconds:.2f} s of CPU time waiting {DRAIN_PAUSE_SECONDS} s for"
                                        f" its output to be drained (at most {LATE_CPU_SECONDS} s)")
                elif kind == "pipe":
                    out, err = child.communicate(case.given, timeout=RUN_SECONDS)
                else:
                    if kind == "late":
                        problems = wait_late(child, writer, case.given)
                        if child.returncode is None:
                            child.kill()
                    elif writer is not None:
                        # The program finds nothing to read at first; the input comes in two parts.
                        time.sleep(0.3)
                        half = len(case.given) // 2
                        os.write(writer, case.given[:half])
                        time.sleep(0.2)
                        os.write(writer, case.given[half:])
                    if writer is not None:
                        os.close(writer)
                        writer = None
                    out, err = child.communicate(timeout=RUN_SECONDS)
            except BaseException:  # a timeout here, or pytest-timeout's for the whole test
                child.kill()  # else leaving the with block would wait for it
                raise
            status = child.returncode
        if kind in ("file", "same-file"):
            rest = read_all(descriptor)  # the offset the program left is shared with us
        if kind == "same-file":
            with open(path, "rb") as f:
                whole = f.read()
        if output is not None:
            output.seek(0)
            out = output.read()
    return status, out or b"", err or b"", rest, whole, problems


def check_stderr(case, err, windows):
    expected = case.err or b""
    if windows:
        expected = expected.replace(b"\n", b"\r\n")
    if not case.err_checked:
        before = err[: len(err) - len(expected)]
        if err.endswith(expected) and (not before or before.endswith(b"\n")):
            return []
        return [f"standard error {show(err)} does not end with the lines {show(expected)}"]
    if err != expected:
        return [f"standard error\n      expected {show(expected)}\n      got      {show(err)}"]
    return []


def check_files(case, folder, windows):
    problems = []
    for kind, name, content in case.expect:
        path = os.path.join(folder, name)
        if kind == "expect-dir" and not os.path.isdir(path):
            problems.append(f"no directory {name}")
        elif kind == "expect-mode" and not windows:
            mode = os.stat(path).st_mode & 0o7777 if os.path.exists(path) else None
            if mode != content:
                problems.append(f"{name} has mode {mode and oct(mode)}, expected {oct(content)}")
        elif kind == "expect-none" and os.path.lexists(path):
            problems.append(f"{name} should not exist")
        elif kind == "expect-link" and not (os.path.islink(path) and os.readlink(path) == content):
            problems.append(f"{name} is no longer a symbolic link to {content}")
        elif kind == "expect-file":
            if not os.path.isfile(path):
                problems.append(f"no file {name}")
            else:
                with open(path, "rb") as f:
                    if f.read() != content:
                        problems.append(f"file {name} changed")
    return problems


def run_case(case, command, windows, faults_library, namespace, work):
    """The problems of a case's run in work, a new folder of its own (which pytest keeps after a
    failure): the program's working folder in it, and the files it is given."""
    problems = []
    folder, scratch = os.path.join(work, "cwd"), os.path.join(work, "in")
    os.mkdir(folder)
    os.mkdir(scratch)
    if case.cwd_removed:
        folder = os.path.join(folder, "removed")  # removed in the child, before the program starts
        os.mkdir(folder)
    for kind, name, content in case.setup:
        path = os.path.join(folder, name)
        if kind == "make-dir":
            os.makedirs(path)
        elif kind == "make-link":
            os.symlink(content, path)
        else:
            with open(path, "wb") as f:
                f.write(content)
    try:
        status, out, err, rest, whole, problems = run_program(case, command, folder, scratch, faults_library,
                                                              namespace)
    except subprocess.TimeoutExpired:
        return [f"no exit within {RUN_SECONDS} s"]
    expected = case.out.replace(b"\n", b"\r\n") if windows else case.out
    if case.stdout not in ("full", "full-disk") and case.out_checked and out != expected:
        problems.append(f"standard output\n      expected {show(expected)}\n      got      {show(out)}")
    if status != case.status:
        problems.append(f"exit status {status}, expected {case.status}")
    problems += check_stderr(case, err, windows)
    if case.rest is not None and rest != case.rest:
        problems.append(f"the next reader gets\n      {show(rest)}\n      expected {show(case.rest)}")
    if case.file_after is not None and whole != case.file_after:
        problems.append(f"the file afterwards\n      expected {show(case.file_after)}\n"
                        f"      got      {show(whole)}")
    problems += check_files(case, folder, windows)
    return problems


def check_programs(cases, names):
    """Every case is for a program of the list, and every program of the list has cases: a program
    left out of the list, whose old build may still be there, fails rather than passing untested."""
    for case in cases:
        if case.program not in names:
            raise TableError(f"{case.where}: {case.program} is not a program of the list (CMakeLists.txt's "
                             f"programs: {' '.join(names)})")
    missing = [name for name in names if name not in {case.program for case in cases}]
    if missing:
        raise TableError(f"{TABLE}: no case for {' '.join(missing)}")


def pytest_generate_tests(metafunc):
    if "case" not in metafunc.fixturenames:
        return
    config = metafunc.config
    platform = "windows" if "windows" in legs.LEGS.get(config.getoption("leg"), ()) else "posix"
    try:
        cases = parse(TABLE, platform)
        check_programs(cases, program_names(config.getoption("program_names")))
    except TableError as error:
        pytest.fail(str(error), pytrace=False)
    metafunc.parametrize("case", [pytest.param(case, id=case_id(case), marks=marks(case)) for case in cases])


def marks(case):
    """The case's program, and what it needs of its leg (legs.py)."""
    needs = [case.only] if case.only else []
    if case.stack is not None:
        needs.append("small-stack")
    if case.faults:
        needs.append("faults")
    return [getattr(pytest.mark, case.program), pytest.mark.needs(*needs)]


@pytest.fixture(scope="module", autouse=True)
def default_umask():
    """Files made for a case get the modes a user's umask 022 gives."""
    before = os.umask(0o022)
    yield
    os.umask(before)


class Item(pytest.Function):
    """A test of a row of the table, which pytest reports at the row (cases.txt:LINE), by the case's id."""

    def reportinfo(self):
        path, _, line = self.callspec.params["case"].where.rpartition(":")
        shown = os.path.relpath(path, self.config.invocation_params.dir)
        return path, int(line) - 1, f"{self.callspec.id} ({shown}:{line})"


def test_case(case, programs, request, tmp_path):
    namespace = request.getfixturevalue("mount_namespace") if case.stdout == "full-disk" else None
    faults_library = request.getfixturevalue("faults_library") if case.faults else None
    problems = run_case(case, programs.command(case.program), programs.windows, faults_library, namespace, tmp_path)
    if problems:
        under = f"under {case.surrounding[0]}: {case.surrounding[1]}\n" if case.surrounding else ""
        pytest.fail(f"{under}" + "\n".join(problems), pytrace=False)
