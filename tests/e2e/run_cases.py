#!/usr/bin/env python3
"""Runs one program over the cases of a case table and compares the results.

    run_cases.py CASES PROGRAM [--windows] [--sanitized] [--faults-library PATH] -- COMMAND...

COMMAND is how to start the built program: its path, or an emulator and its
arguments followed by the path. --faults-library names the preloaded library
of the short-writes surrounding (stdout_faults.cpp). Each case runs in a fresh temporary directory,
with umask 022 and LC_ALL=C (so that a reason from the C library is English).

The table is a text file of cases:

    case exercicio1 a title
      in  "25 3 20 -4 100\\n"       standard input (strings concatenate)
      stdin file                    standard input is a pipe (the default), a
                                    regular file holding the input, a
                                    directory, closed, or a non-blocking pipe
                                    written a moment after the start:
                                    pipe | file | directory | closed | nonblocking
                                    | late: a non-blocking pipe written after a
                                    second and then kept open; the program must
                                    answer before it is closed, having used
                                    little CPU time (POSIX only)
                                    | same-file: the input file opened for
                                    reading and writing, as standard input and
                                    output both (prog <> file >&0), unless a
                                    stdout line says otherwise
      rest "\\n6 7"                  what the next reader of the same file gets
                                    (a file, or same-file: from the offset the
                                    program left, what it wrote included)
      file-after "1 2\\n4\\n"         the whole file afterwards (same-file)
      out "inseriu ...\\n"           expected standard output, byte for byte
      out-unchecked                 standard output not compared: the command
                                    interpreter writes its own messages there
      err "exercicio1: ...\\n"       expected standard error, whole (on Windows:
                                    its last lines; the command interpreter
                                    may write before them)
      status 1                      expected exit status (default 0)
      stdout full                   standard output is /dev/full, or a regular
                                    file (compared as out is), or a
                                    non-blocking pipe that is full when the
                                    program starts and drained a moment later:
                                    full | file | nonblocking-full; a full
                                    pipe is drained after a second, and the
                                    program must have used little CPU time
                                    waiting (POSIX only)
      stack 16                      the stack limited to this many KiB, with
                                    an empty environment (native runs only:
                                    skipped through an emulator or with
                                    --sanitized)
      stderr closed                 standard error closed, or /dev/full, while
                                    a failure is reported, or the input file
                                    of stdin same-file (2>&0): closed | full
                                    | same-file (then no err line)
      buffering line                standard output line-buffered (stdbuf -oL),
                                    or unbuffered (stdbuf -o0): line | none
      env NAME=VALUE                set in the environment (after LC_ALL=C;
                                    LC_ALL= unsets it as the C library sees it)
      fault NAME=VALUE              a setting of the preloaded fault library
                                    (stdout_faults.cpp), such as
                                    EXERCICIOS_STDOUT_CLOSE_ERRNO=5 (native
                                    Linux runs only)
      umask 002                     the program's umask (default 022)
      cwd removed                   the working directory removed before the
                                    program starts (POSIX only)
      make-dir pasta1               made in the directory before the run
      make-file pasta1/x "text"     likewise, a file with that content
      make-link pasta1 target       likewise, a symbolic link to target
      expect-dir pasta1             a directory there after the run
      expect-mode pasta1 0755       its permission bits (POSIX only)
      expect-file pasta1/x "text"   a file with exactly that content
      expect-link pasta1 target     still a symbolic link to target
      expect-none pasta1            nothing of that name after the run
      only posix                    run on this platform only (posix, windows)
      under file nonblocking ...    also run the case under each named
                                    surrounding (below), as a case of its own

out, err and status may name a platform first (err posix "...", err windows
"..."): that line counts on that platform only.

The surroundings of under, each with the case's own expected output unless
it says otherwise:

      file                  standard input a regular file
      nonblocking           a non-blocking pipe, written a moment after the start (POSIX)
      late                  as stdin late (POSIX)
      same-file             prog <> file >&0: the file afterwards is the input
                            followed by the output (POSIX)
      stack16               a 16 KiB stack and an empty environment
      stack16-long-blanks   the same, with 200,000 blanks before the input
      nonblocking-full      as stdout nonblocking-full (POSIX)
      short-writes          standard output a pipe that takes at most 7 bytes a
                            write (a preloaded library: native Linux runs only)
      full                  standard output /dev/full: the write fails, status 1
                            and the write line with "No space left on device"
      line-buffered-full    as full, line-buffered by stdbuf -oL: still the
                            write's own reason (POSIX)
      full-disk             standard output a file on a small file system
                            that is full (a tmpfs mounted for the case: needs
                            root): as full
      fsize                 standard output a regular file under a file-size
                            limit of half the output, SIGXFSZ ignored: the
                            output up to the limit, status 1 and the write line
                            with "File too large" (POSIX)

Strings take C escapes: \\n \\r \\t \\v \\f \\0 \\\\ \\" and \\xHH for any byte;
"ab" * 3 repeats a string. Lines starting with # are comments.

Without err, standard error must be empty on POSIX; under wine it is not
compared. With --windows, every line feed of an expected output is a carriage
return and a line feed (text mode).

The runner prints a line for each case, how many ran and passed, and one
"SKIPPED" line for each reason that kept cases from running here which
another machine could meet (root, a library).
"""

import copy
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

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
FAULTS_LIBRARY = None  # --faults-library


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
            "only": None, "under": [], "fsize": None, "faults": None}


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
        derived["title"] = f"{case['title']} [{title}]"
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
    return cases


def show(data):
    return repr(data) if len(data) <= 200 else repr(data[:200]) + f"... ({len(data)} bytes)"


def environment(case):
    if case["stack"] is not None:
        return {}
    env = {k: v for k, v in os.environ.items() if k not in ("LANG", "LANGUAGE", "LOCPATH") and not k.startswith("LC_")}
    env["LC_ALL"] = "C"
    if case["buffering"] or case["faults"]:
        # stdbuf and short-writes preload a library; a sanitizer runtime would insist on coming first.
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    env.update(case["env"])
    if case["faults"]:
        env["LD_PRELOAD"] = FAULTS_LIBRARY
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


def run_program(case, command, folder, scratch):
    """Runs the program as the case says: (exit status, stdout, stderr, rest of the input file,
    the whole input file afterwards, problems seen while it ran)."""
    if case["buffering"]:
        command = ["stdbuf", "-oL" if case["buffering"] == "line" else "-o0"] + command
    kind = case["stdin"]
    options = {"cwd": folder, "env": environment(case), "umask": case["umask"]}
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


def run_case(case, command, windows):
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
            status, out, err, rest, whole, problems = run_program(case, command, folder, scratch)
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


def faults_library_works():
    """Whether the fault library, preloaded, shortens a write to standard output."""
    probe = subprocess.run([sys.executable, "-c", "import os; os.write(1, b'12345678')"],
                           env=dict(os.environ, LD_PRELOAD=FAULTS_LIBRARY, EXERCICIOS_STDOUT_WRITE_MAX="7"),
                           capture_output=True, check=False)
    return probe.stdout == b"1234567"


def main(argv):
    global FAULTS_LIBRARY  # pylint: disable=global-statement
    if "--" not in argv or len(argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    split = argv.index("--")
    options, command = argv[1:split], argv[split + 1 :]
    windows = "--windows" in options
    sanitized = "--sanitized" in options
    options = [o for o in options if o not in ("--windows", "--sanitized")]
    if "--faults-library" in options:
        at = options.index("--faults-library")
        FAULTS_LIBRARY = os.path.abspath(options[at + 1])
        del options[at : at + 2]
    if len(options) != 2 or not command:
        print(__doc__, file=sys.stderr)
        return 2
    table, program = options
    # Each case runs in a directory of its own: paths must not be relative.
    command = [os.path.abspath(c) if os.sep in c and os.path.exists(c) else c for c in command]
    platform = "windows" if windows else "posix"
    try:
        cases = [c for c in parse(table, platform) if c["program"] == program]
    except TableError as error:
        print(f"run_cases: {error}", file=sys.stderr)
        return 2
    if not cases:
        print(f"run_cases: no cases for {program} in {table}", file=sys.stderr)
        return 2
    os.umask(0o022)
    failed = ran = 0
    wanting = set()  # what skipped cases need that another machine could have
    filesystem_missing = None
    if any(c["stdout"] == "full-disk" for c in cases):
        filesystem_missing = small_filesystem_missing()
    if FAULTS_LIBRARY is not None and any(c["faults"] for c in cases) and not faults_library_works():
        print(f"run_cases: {FAULTS_LIBRARY}, preloaded, does not shorten writes", file=sys.stderr)
        return 2
    for case in cases:
        if case["only"] not in (None, platform):
            print(f"skip  {program}: {case['title']} (only {case['only']})")
            continue
        if case["stack"] is not None and (len(command) > 1 or sanitized):
            print(f"skip  {program}: {case['title']} (a small stack: native, unsanitized runs only)")
            continue
        if case["faults"] and FAULTS_LIBRARY is None:
            print(f"skip  {program}: {case['title']} (a preloaded library: native Linux runs only)")
            continue
        if case["stdout"] == "full-disk" and filesystem_missing:
            need = f"a full file system: {filesystem_missing}"
            print(f"skip  {program}: {case['title']} ({need})")
            wanting.add(need)
            continue
        ran += 1
        problems = run_case(case, command, windows)
        print(f"{'FAIL' if problems else 'ok  '}  {program}: {case['title']}")
        for problem in problems:
            print(f"      {problem}   ({case['where']})")
        failed += bool(problems)
    print(f"{program}: {ran - failed} of {ran} cases passed")
    for need in wanting:
        print(f"run_cases: SKIPPED the cases under {need}")
    if ran == 0:
        print(f"run_cases: no case ran for {program}", file=sys.stderr)
        return 2
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
