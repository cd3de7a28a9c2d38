"""The case table, cases.txt, run against the built programs: one test for
each case, and one for each surrounding that a case is run under. The
table's format is described at the top of cases.txt.

    pytest tests/e2e/test_cases.py --programs FOLDER [--run-with PREFIX] [--windows]
           [--sanitized] [--faults-library PATH] [-m PROGRAM] [-k EXPRESSION]

Each test's id is "PROGRAM: TITLE", followed by ", under SURROUNDING" for a
surrounding's run, and each test is marked with its program: -m exercicio3
runs exercicio3's cases (CTest's e2e.exercicio3), -k 'exercicio3 and
same-file' those of its cases run under same-file. The installed package's
test (debian/tests/control) runs the whole table against /usr/bin.

Cases for another platform, or that need what this leg cannot give (a small
stack needs a native, unsanitized run; a fault needs the library that native
Linux builds preload) are deselected, and the summary counts them; cases
that need what this machine lacks (root, for a full file system) are skipped
with the reason.
"""

import copy
import os
import re
import resource
import shutil
import signal
import subprocess
import tempfile
import time

import pytest

from support import clean_environment

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cases.txt")

STRING = re.compile(r'"((?:[^"\\]|\\.)*)"(?:\s*\*\s*(\d+))?\s*')
ESCAPES = {"n": b"\n", "r": b"\r", "t": b"\t", "v": b"\v", "f": b"\f", "0": b"\0", "\\": b"\\", '"': b'"'}
STDIN_KINDS = ("pipe", "file", "directory", "closed", "nonblocking", "late", "same-file")
TIMEOUT_SECONDS = 60
# The late writer's pause, how long the program then has to answer while the
# pipe stays open, and the CPU time it may use in all: a program that polled
# the empty pipe in a loop would use about the whole pause.
LATE_PAUSE_SECONDS = 1.0
LATE_ANSWER_SECONDS = 10
LATE_CPU_SECONDS = 0.25


# A full pipe as standard output is drained after this pause; the CPU time
# bound is the late writer's.
DRAIN_PAUSE_SECONDS = 1.0
# The size of the file system that the full-disk surrounding fills.
SMALL_FILESYSTEM = "16k"
PLATFORM_WORDS = ("posix", "windows")


class TableError(Exception):
    pass


def decode(text, where):
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c != "\\":
            out += c.encode("utf-8")
            i += 1
            continue
        e = text[i + 1]
        if e == "x":
            digits = text[i + 2 : i + 4]
            if not re.fullmatch(r"[0-9a-fA-F]{2}", digits):
                raise TableError(f"{where}: \\x takes two hex digits")
            out.append(int(digits, 16))
            i += 4
        elif e in ESCAPES:
            out += ESCAPES[e]
            i += 2
        else:
            raise TableError(f"{where}: unknown escape \\{e}")
    return bytes(out)


def strings(rest, where):
    """Concatenation of the quoted strings in rest (with optional * N)."""
    out = b""
    pos = 0
    while pos < len(rest):
        m = STRING.match(rest, pos)
        if not m:
            raise TableError(f"{where}: expected a quoted string at: {rest[pos:]}")
        out += decode(m.group(1), where) * int(m.group(2) or 1)
        pos = m.end()
    return out


def new_case(rest, where):
    program, _, title = rest.partition(" ")
    return {"program": program, "title": title, "where": where, "in": b"", "out": b"", "err": None,
            "status": 0, "stdin": "pipe", "rest": None, "file_after": None, "stack": None, "stdout": "pipe", "stderr": "pipe", "buffering": None,
            "out_checked": True, "env": {}, "umask": 0o022, "cwd_removed": False, "setup": [], "expect": [],
            "only": None, "under": [], "surrounding": None, "fsize": None, "faults": None}


def parse_line(case, word, rest, where, platform):
    first, _, after = rest.partition(" ")
    if word in ("out", "err", "status") and first in PLATFORM_WORDS:
        if first != platform:
            return  # another platform's expected line
        rest = after.strip()
    if word in ("in", "out"):
        case[word] += strings(rest, where)
    elif word in ("err", "rest"):
        case[word] = (case[word] or b"") + strings(rest, where)
    elif word == "file-after":
        case["file_after"] = (case["file_after"] or b"") + strings(rest, where)
    elif word == "stack" and rest.isdigit():
        case["stack"] = int(rest)
    elif word == "out-unchecked" and not rest:
        case["out_checked"] = False
    elif word == "status":
        case["status"] = int(rest)
    elif word == "stdin" and rest in STDIN_KINDS:
        case["stdin"] = rest
    elif word == "stdout" and rest in ("full", "file", "nonblocking-full"):
        case["stdout"] = rest
    elif word == "stderr" and rest in ("closed", "full", "same-file"):
        case["stderr"] = rest
    elif word == "buffering" and rest in ("line", "none"):
        case["buffering"] = rest
    elif word == "umask" and re.fullmatch(r"[0-7]{3}", rest):
        case["umask"] = int(rest, 8)
    elif word == "cwd" and rest == "removed":
        case["cwd_removed"] = True
    elif word == "env" and "=" in rest:
        name, _, value = rest.partition("=")
        case["env"][name] = value
    elif word == "fault" and "=" in rest:
        name, _, value = rest.partition("=")
        case["faults"] = dict(case["faults"] or {}, **{name: value})
        case["only"] = "posix"
    elif word == "only" and rest in PLATFORM_WORDS:
        case["only"] = rest
    elif word == "under" and rest and all(name in SURROUNDINGS for name in rest.split()):
        case["under"] += rest.split()
    elif word in ("make-dir", "expect-dir", "expect-none"):
        (case["setup"] if word == "make-dir" else case["expect"]).append((word, rest, None))
    elif word == "expect-mode":
        name, _, mode = rest.partition(" ")
        case["expect"].append((word, name, int(mode, 8)))
    elif word in ("make-file", "expect-file"):
        name, _, content = rest.partition(" ")
        (case["setup"] if word == "make-file" else case["expect"]).append((word, name, strings(content, where)))
    elif word in ("make-link", "expect-link") and len(rest.split()) == 2:
        name, target = rest.split()
        (case["setup"] if word == "make-link" else case["expect"]).append((word, name, target))
    else:
        raise TableError(f"{where}: unknown line '{word} {rest}'")


def write_failure(case, reason):
    """The case's expectation when standard output fails with reason: status 1 and the write line."""
    case["status"] = 1
    line = f"{case['program']}: erro ao escrever na saida padrao: {reason}\n".encode()
    case["err"] = (case["err"] or b"") + line


def under_file(case):
    case["stdin"] = "file"


def under_nonblocking(case):
    case["stdin"], case["only"] = "nonblocking", "posix"


def under_late(case):
    case["stdin"], case["only"] = "late", "posix"


def under_same_file(case):
    case["stdin"], case["only"] = "same-file", "posix"
    case["file_after"] = case["in"] + case["out"]
    if case["rest"] is not None:
        case["rest"] += case["out"]  # the next reader gets what was written too
    case["out"] = b""  # all of it went into the file


def under_stack16(case):
    case["stack"] = 16


def under_stack16_long_blanks(case):
    case["stack"] = 16
    case["in"] = b" " * 200000 + case["in"]


def under_nonblocking_full(case):
    case["stdout"], case["only"] = "nonblocking-full", "posix"


def under_short_writes(case):
    case["faults"], case["only"] = {"EXERCICIOS_STDOUT_WRITE_MAX": "7"}, "posix"


def under_full(case):
    case["stdout"] = "full"
    write_failure(case, "No space left on device")


def under_line_buffered_full(case):
    case["buffering"], case["only"] = "line", "posix"
    under_full(case)


def under_full_disk(case):
    case["stdout"] = "full-disk"
    write_failure(case, "No space left on device")


def under_fsize(case):
    case["stdout"], case["only"] = "file", "posix"
    case["fsize"] = max(1, len(case["out"]) // 2)
    case["out"] = case["out"][: case["fsize"]]
    write_failure(case, "File too large")


# name: (what the case's title gets, how the case changes)
SURROUNDINGS = {
    "file": ("standard input a regular file", under_file),
    "nonblocking": ("a non-blocking standard input", under_nonblocking),
    "late": ("a non-blocking standard input written late and kept open", under_late),
    "same-file": ("one file as input and output", under_same_file),
    "stack16": ("a 16 KiB stack", under_stack16),
    "stack16-long-blanks": ("a 16 KiB stack and a long run of blanks", under_stack16_long_blanks),
    "nonblocking-full": ("a full non-blocking standard output", under_nonblocking_full),
    "short-writes": ("standard output taking 7 bytes a write", under_short_writes),
    "full": ("a full device as standard output", under_full),
    "line-buffered-full": ("line-buffered by stdbuf onto a full device", under_line_buffered_full),
    "full-disk": ("a full file system", under_full_disk),
    "fsize": ("a file-size limit, SIGXFSZ ignored", under_fsize),
}


def expanded(case):
    """The case, then one case for each surrounding it is run under."""
    out = [case]
    for name in case["under"]:
        title, change = SURROUNDINGS[name]
        derived = copy.deepcopy(case)
        derived["surrounding"] = (name, title)
        derived["under"] = []
        change(derived)
        out.append(derived)
    return out


def parse(path, platform="posix"):
    cases = []
    case = None
    with open(path, encoding="utf-8") as table:
        for number, line in enumerate(table, 1):
            where = f"{path}:{number}"
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            word, _, rest = line.partition(" ")
            rest = rest.strip()
            if word == "case":
                case = new_case(rest, where)
                cases.append(case)
            elif case is None:
                raise TableError(f"{where}: '{word}' before the first case")
            else:
                parse_line(case, word, rest, where, platform)
    for case in cases:
        if case["rest"] is not None and case["stdin"] == "pipe":
            case["stdin"] = "file"  # a next reader needs a file
    cases = [derived for case in cases for derived in expanded(case)]
    for case in cases:
        if case["stderr"] != "pipe" and case["err"] is not None:
            raise TableError(f"{case['where']}: err with standard error {case['stderr']}: nothing to compare")
        if case["stderr"] == "same-file" and case["stdin"] != "same-file":
            raise TableError(f"{case['where']}: stderr same-file needs stdin same-file")
    seen = {}
    for case in cases:
        if case_id(case) in seen:
            raise TableError(f"{case['where']}: the same program and title as at {seen[case_id(case)]}")
        seen[case_id(case)] = case["where"]
    return cases


def case_id(case):
    """How pytest names the case: the program, the title, and the surrounding it runs under."""
    under = f", under {case['surrounding'][0]}" if case["surrounding"] else ""
    return f"{case['program']}: {case['title']}{under}"


def show(data):
    return repr(data) if len(data) <= 200 else repr(data[:200]) + f"... ({len(data)} bytes)"


def environment(case, faults_library):
    if case["stack"] is not None:
        return {}
    env = clean_environment({"LC_ALL": "C"})
    if case["buffering"] or case["faults"]:
        # stdbuf and short-writes preload a library; a sanitizer runtime would insist on coming first.
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    env.update(case["env"])
    if case["faults"]:
        env["LD_PRELOAD"] = faults_library
        env.update(case["faults"])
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


def fill_up(folder):
    """Fills the file system of folder, to the last byte it takes."""
    with open(os.path.join(folder, "filler"), "wb", buffering=0) as f:
        for size in (65536, 4096, 512, 1):
            try:
                while True:
                    f.write(b"#" * size)
            except OSError:
                pass


def reap(child):
    """Waits for child to end, within the runner's timeout; returns the CPU time it used."""
    deadline = time.monotonic() + TIMEOUT_SECONDS
    while time.monotonic() < deadline:
        pid, status, usage = os.wait4(child.pid, os.WNOHANG)
        if pid != 0:
            child.returncode = os.waitstatus_to_exitcode(status)
            return usage.ru_utime + usage.ru_stime
        time.sleep(0.02)
    raise subprocess.TimeoutExpired(child.args, TIMEOUT_SECONDS)


def wait_late(child, writer, data):
    """The late writer: writes data after a pause and keeps the pipe open. Returns the
    problems seen: no answer while the pipe stays open, or too much CPU time."""
    time.sleep(LATE_PAUSE_SECONDS)
    os.write(writer, data)
    deadline = time.monotonic() + LATE_ANSWER_SECONDS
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
    return [f"no answer within {LATE_ANSWER_SECONDS} s of the input, with its pipe still open"]


def run_program(case, command, folder, scratch, faults_library):
    """Runs the program as the case says: (exit status, stdout, stderr, rest of the input file,
    the whole input file afterwards, problems seen while it ran)."""
    if case["buffering"]:
        command = ["stdbuf", "-oL" if case["buffering"] == "line" else "-o0"] + command
    kind = case["stdin"]
    options = {"cwd": folder, "env": environment(case, faults_library), "umask": case["umask"]}
    in_child = []  # done in the child before the program starts, after it entered cwd
    if kind == "closed":
        in_child.append(lambda: os.close(0))
    if case["stderr"] == "closed":
        in_child.append(lambda: os.close(2))
    if case["cwd_removed"]:
        in_child.append(lambda: os.rmdir(folder))
    if case["stack"] is not None:
        limit = case["stack"] * 1024
        in_child.append(lambda: resource.setrlimit(resource.RLIMIT_STACK, (limit, limit)))
    if case["fsize"] is not None:
        # Ignored, SIGXFSZ lets the write past the limit fail with EFBIG instead of killing the program.
        in_child.append(lambda: signal.signal(signal.SIGXFSZ, signal.SIG_IGN))
        in_child.append(lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (case["fsize"], case["fsize"])))
    if in_child:
        options["preexec_fn"] = lambda: [action() for action in in_child]
    descriptor = writer = drain = mount = None
    files = []
    rest = whole = None
    path = os.path.join(scratch, "input")
    problems = []
    try:
        if case["stdout"] == "full":
            files.append(open("/dev/full", "wb"))  # pylint: disable=consider-using-with
            options["stdout"] = files[-1]
        elif case["stdout"] == "file":
            files.append(open(os.path.join(scratch, "output"), "w+b"))  # pylint: disable=consider-using-with
            options["stdout"] = files[-1]
        elif case["stdout"] == "full-disk":
            mount = os.path.join(scratch, "small")
            os.mkdir(mount)
            subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={SMALL_FILESYSTEM}", "tmpfs", mount], check=True)
            files.append(open(os.path.join(mount, "output"), "wb"))  # pylint: disable=consider-using-with
            fill_up(mount)
            options["stdout"] = files[-1]
        elif case["stdout"] == "nonblocking-full":
            drain, full_end = os.pipe()
            os.set_blocking(full_end, False)
            filler = fill(full_end)
            options["stdout"] = full_end
        else:
            options["stdout"] = subprocess.PIPE
        if case["stderr"] == "full":
            files.append(open("/dev/full", "wb"))  # pylint: disable=consider-using-with
            options["stderr"] = files[-1]
        elif case["stderr"] == "pipe":
            options["stderr"] = subprocess.PIPE
        if kind in ("file", "same-file"):
            with open(path, "wb") as f:
                f.write(case["in"])
            descriptor = os.open(path, os.O_RDONLY if kind == "file" else os.O_RDWR)
        elif kind == "directory":
            descriptor = os.open(scratch, os.O_RDONLY)
        elif kind in ("nonblocking", "late"):
            descriptor, writer = os.pipe()
            os.set_blocking(descriptor, False)
        if kind == "pipe":
            options["stdin"] = subprocess.PIPE
        elif descriptor is not None:
            options["stdin"] = descriptor
        if kind == "same-file" and case["stdout"] == "pipe":
            options["stdout"] = descriptor
        if case["stderr"] == "same-file":
            options["stderr"] = descriptor
        with subprocess.Popen(command, **options) as child:
            try:
                if drain is not None:
                    os.close(full_end)  # the program's end of the full pipe is its own now
                    if kind == "pipe":
                        child.stdin.write(case["in"])
                        child.stdin.close()
                    time.sleep(DRAIN_PAUSE_SECONDS)  # the program meets a full pipe, and must wait
                    out = read_all(drain)[filler:]
                    err = child.stderr.read() if child.stderr is not None else b""
                    seconds = reap(child)
                    if seconds > LATE_CPU_SECONDS:
                        problems.append(f"used {seconds:.2f} s of CPU time waiting {DRAIN_PAUSE_SECONDS} s for"
                                        f" its output to be drained (at most {LATE_CPU_SECONDS} s)")
                elif kind == "pipe":
                    out, err = child.communicate(case["in"], timeout=TIMEOUT_SECONDS)
                else:
                    if kind == "late":
                        problems = wait_late(child, writer, case["in"])
                        if child.returncode is None:
                            child.kill()
                    elif writer is not None:
                        # The program finds nothing to read at first; the input comes in two parts.
                        time.sleep(0.3)
                        half = len(case["in"]) // 2
                        os.write(writer, case["in"][:half])
                        time.sleep(0.2)
                        os.write(writer, case["in"][half:])
                    if writer is not None:
                        os.close(writer)
                        writer = None
                    out, err = child.communicate(timeout=TIMEOUT_SECONDS)
            except subprocess.TimeoutExpired:
                child.kill()  # else leaving the with block would wait for it
                raise
            status = child.returncode
        if kind in ("file", "same-file"):
            rest = read_all(descriptor)  # the offset the program left is shared with us
        if kind == "same-file":
            with open(path, "rb") as f:
                whole = f.read()
        if case["stdout"] == "file":
            files[0].seek(0)
            out = files[0].read()
    finally:
        for d in (descriptor, writer, drain):
            if d is not None:
                os.close(d)
        for f in files:
            f.close()
        if mount is not None:
            subprocess.run(["umount", "-l", mount], check=False)
    return status, out or b"", err or b"", rest, whole, problems


def check_stderr(case, err, windows):
    expected = case["err"]
    if windows:
        if expected is None:
            return []
        expected = expected.replace(b"\n", b"\r\n")
        before = err[: len(err) - len(expected)]
        if err.endswith(expected) and (not before or before.endswith(b"\n")):
            return []
        return [f"standard error {show(err)} does not end with the lines {show(expected)}"]
    if err != (expected or b""):
        return [f"standard error\n      expected {show(expected or b'')}\n      got      {show(err)}"]
    return []


def check_files(case, folder, windows):
    problems = []
    for kind, name, content in case["expect"]:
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


def run_case(case, command, windows, faults_library):
    problems = []
    with tempfile.TemporaryDirectory(prefix="e2e-") as folder, tempfile.TemporaryDirectory(prefix="e2e-in-") as scratch:
        if case["cwd_removed"]:
            folder = os.path.join(folder, "removed")  # removed in the child, before the program starts
            os.mkdir(folder)
        for kind, name, content in case["setup"]:
            path = os.path.join(folder, name)
            if kind == "make-dir":
                os.makedirs(path)
            elif kind == "make-link":
                os.symlink(content, path)
            else:
                with open(path, "wb") as f:
                    f.write(content)
        try:
            status, out, err, rest, whole, problems = run_program(case, command, folder, scratch, faults_library)
        except subprocess.TimeoutExpired:
            return [f"no exit within {TIMEOUT_SECONDS} s"]
        expected = case["out"].replace(b"\n", b"\r\n") if windows else case["out"]
        if case["stdout"] not in ("full", "full-disk") and case["out_checked"] and out != expected:
            problems.append(f"standard output\n      expected {show(expected)}\n      got      {show(out)}")
        if status != case["status"]:
            problems.append(f"exit status {status}, expected {case['status']}")
        problems += check_stderr(case, err, windows)
        if case["rest"] is not None and rest != case["rest"]:
            problems.append(f"the next reader gets\n      {show(rest)}\n      expected {show(case['rest'])}")
        if case["file_after"] is not None and whole != case["file_after"]:
            problems.append(f"the file afterwards\n      expected {show(case['file_after'])}\n      got      {show(whole)}")
        problems += check_files(case, folder, windows)
    return problems


@pytest.fixture(scope="module")
def small_filesystem_missing():
    """Why no small file system can be mounted here, or None when one can."""
    if os.geteuid() != 0:
        return "needs root, to mount a small tmpfs"
    if shutil.which("mount") is None:
        return "needs mount (Debian: mount)"
    with tempfile.TemporaryDirectory(prefix="e2e-mount-") as folder:
        probe = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4k", "tmpfs", folder], capture_output=True,
                               text=True, check=False)
        if probe.returncode != 0:
            return f"cannot mount a tmpfs here: {probe.stderr.strip()}"
        subprocess.run(["umount", folder], check=False)
    return None


def pytest_generate_tests(metafunc):
    if "case" not in metafunc.fixturenames:
        return
    config = metafunc.config
    platform = "windows" if config.getoption("windows") else "posix"
    try:
        cases = parse(TABLE, platform)
    except TableError as error:
        pytest.fail(str(error), pytrace=False)
    native = not config.getoption("run_with") and not config.getoption("sanitized")
    params = []
    for case in cases:
        marks = [getattr(pytest.mark, case["program"])]
        if case["only"] not in (None, platform):
            marks.append(pytest.mark.elsewhere(reason=f"only {case['only']}"))
        elif case["stack"] is not None and not native:
            marks.append(pytest.mark.elsewhere(reason="a small stack: native, unsanitized runs only"))
        elif case["faults"] and config.getoption("faults_library") is None:
            marks.append(pytest.mark.elsewhere(reason="a preloaded library: native Linux builds only"))
        params.append(pytest.param(case, id=case_id(case), marks=marks))
    metafunc.parametrize("case", params)


@pytest.fixture(scope="module", autouse=True)
def default_umask():
    """Files made for a case get the modes a user's umask 022 gives."""
    before = os.umask(0o022)
    yield
    os.umask(before)


def test_case(case, programs, request):
    if case["stdout"] == "full-disk" and request.getfixturevalue("small_filesystem_missing"):
        pytest.skip(f"a full file system: {request.getfixturevalue('small_filesystem_missing')}")
    faults_library = request.getfixturevalue("faults_library") if case["faults"] else None
    problems = run_case(case, programs.command(case["program"]), programs.windows, faults_library)
    if problems:
        under = f"under {case['surrounding'][0]}: {case['surrounding'][1]}\n" if case["surrounding"] else ""
        pytest.fail(f"{under}" + "\n".join(problems) + f"\n({case['where']})", pytrace=False)
