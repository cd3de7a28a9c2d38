#!/usr/bin/env python3
"""Runs one program over the cases of a case table and compares the results.

    run_cases.py CASES PROGRAM [--windows] [--sanitized] -- COMMAND...

COMMAND is how to start the built program: its path, or an emulator and its
arguments followed by the path. Each case runs in a fresh temporary directory,
with umask 022 and LC_ALL=C (so that a reason from the C library is English).

The table is a text file of cases:

    case exercicio1 a title
      in  "25 3 20 -4 100\\n"       standard input (strings concatenate)
      stdin file                    standard input is a pipe (the default), a
                                    regular file holding the input, a
                                    directory, closed, or a non-blocking pipe
                                    written a moment after the start:
                                    pipe | file | directory | closed | nonblocking
      stdin same-file               the input file opened for reading and
                                    writing, as standard input and output
                                    both (prog <> file >&0)
      rest "\\n6 7"                  what the next reader of the same file gets
                                    (a file)
      file-after "1 2\\n4\\n"         the whole file afterwards (same-file)
      out "inseriu ...\\n"           expected standard output, byte for byte
      err "exercicio1: ...\\n"       expected standard error, whole (on Windows:
                                    its last lines; the command interpreter
                                    may write before them)
      status 1                      expected exit status (default 0)
      stdout full                   standard output is /dev/full
      stdout nonblocking-full       standard output is a non-blocking pipe,
                                    full when the program starts, drained a
                                    moment later
      stack 16                      the stack limited to this many KiB, with
                                    an empty environment (native runs only:
                                    skipped through an emulator or with
                                    --sanitized)
      buffering line                standard output line-buffered (stdbuf -oL)
      env NAME=VALUE                set in the environment
      make-dir pasta1               made in the directory before the run
      make-file pasta1/x "text"     likewise, a file with that content
      expect-dir pasta1             a directory there after the run
      expect-mode pasta1 0755       its permission bits (POSIX only)
      expect-file pasta1/x "text"   a file with exactly that content
      expect-none pasta1            nothing of that name after the run
      only posix                    run on this platform only (posix, windows)

Strings take C escapes: \\n \\r \\t \\v \\f \\0 \\\\ \\" and \\xHH for any byte;
"ab" * 3 repeats a string. Lines starting with # are comments.

Without err, standard error must be empty on POSIX; under wine it is not
compared. With --windows, every line feed of an expected output is a carriage
return and a line feed (text mode).
"""

import fcntl
import os
import re
import resource
import subprocess
import sys
import tempfile
import time

STRING = re.compile(r'"((?:[^"\\]|\\.)*)"(?:\s*\*\s*(\d+))?\s*')
ESCAPES = {"n": b"\n", "r": b"\r", "t": b"\t", "v": b"\v", "f": b"\f", "0": b"\0", "\\": b"\\", '"': b'"'}
STDIN_KINDS = ("pipe", "file", "directory", "closed", "nonblocking", "same-file")
TIMEOUT_SECONDS = 60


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
            "status": 0, "stdin": "pipe", "rest": None, "file_after": None, "full": False,
            "nonblocking_full": False, "stack": None, "line_buffered": False, "env": {}, "setup": [], "expect": [],
            "only": None}


def parse_line(case, word, rest, where):
    if word in ("in", "out"):
        case[word] += strings(rest, where)
    elif word in ("err", "rest"):
        case[word] = (case[word] or b"") + strings(rest, where)
        if word == "rest":
            case["stdin"] = "file"
    elif word == "file-after":
        case["file_after"] = (case["file_after"] or b"") + strings(rest, where)
    elif word == "stack" and rest.isdigit():
        case["stack"] = int(rest)
    elif word == "status":
        case["status"] = int(rest)
    elif word == "stdin" and rest in STDIN_KINDS:
        case["stdin"] = rest
    elif word == "stdout" and rest == "full":
        case["full"] = True
    elif word == "stdout" and rest == "nonblocking-full":
        case["nonblocking_full"] = True
    elif word == "buffering" and rest == "line":
        case["line_buffered"] = True
    elif word == "env" and "=" in rest:
        name, _, value = rest.partition("=")
        case["env"][name] = value
    elif word == "only" and rest in ("posix", "windows"):
        case["only"] = rest
    elif word in ("make-dir", "expect-dir", "expect-none"):
        (case["setup"] if word == "make-dir" else case["expect"]).append((word, rest, None))
    elif word == "expect-mode":
        name, _, mode = rest.partition(" ")
        case["expect"].append((word, name, int(mode, 8)))
    elif word in ("make-file", "expect-file"):
        name, _, content = rest.partition(" ")
        (case["setup"] if word == "make-file" else case["expect"]).append((word, name, strings(content, where)))
    else:
        raise TableError(f"{where}: unknown line '{word} {rest}'")


def parse(path):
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
                parse_line(case, word, rest, where)
    return cases


def show(data):
    return repr(data) if len(data) <= 200 else repr(data[:200]) + f"... ({len(data)} bytes)"


def environment(case):
    if case["stack"] is not None:
        return {}
    env = {k: v for k, v in os.environ.items() if k != "LANG" and not k.startswith("LC_")}
    env["LC_ALL"] = "C"
    if case["line_buffered"]:
        # stdbuf preloads a library; a sanitizer runtime would insist on coming first.
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    env.update(case["env"])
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


def limit_stack(kib):
    def limit():
        resource.setrlimit(resource.RLIMIT_STACK, (kib * 1024, kib * 1024))
    return limit


def run_program(case, command, folder, scratch):
    """Runs the program as the case says: (exit status, stdout, stderr, rest of the input file, whole file)."""
    if case["line_buffered"]:
        command = ["stdbuf", "-oL"] + command
    stdout = open("/dev/full", "wb") if case["full"] else subprocess.PIPE  # pylint: disable=consider-using-with
    kind = case["stdin"]
    options = {"stdout": stdout, "stderr": subprocess.PIPE, "cwd": folder, "env": environment(case)}
    descriptor = writer = drain = None
    rest = whole = None
    path = os.path.join(scratch, "input")
    try:
        if kind in ("file", "same-file"):
            with open(path, "wb") as f:
                f.write(case["in"])
            descriptor = os.open(path, os.O_RDONLY if kind == "file" else os.O_RDWR)
        elif kind == "directory":
            descriptor = os.open(scratch, os.O_RDONLY)
        elif kind == "nonblocking":
            descriptor, writer = os.pipe()
            os.set_blocking(descriptor, False)
        elif kind == "closed":
            options["preexec_fn"] = lambda: os.close(0)
        if kind == "pipe":
            options["stdin"] = subprocess.PIPE
        elif descriptor is not None:
            options["stdin"] = descriptor
        if kind == "same-file":
            options["stdout"] = descriptor
        if case["nonblocking_full"]:
            drain, options["stdout"] = os.pipe()
            os.set_blocking(options["stdout"], False)
            filler = fill(options["stdout"])
        if case["stack"] is not None:
            options["preexec_fn"] = limit_stack(case["stack"])
        with subprocess.Popen(command, **options) as child:
            if drain is not None:
                os.close(options["stdout"])
            if kind == "pipe":
                if drain is not None:
                    child.stdin.write(case["in"])
                    child.stdin.close()
                    time.sleep(0.3)  # the program meets a full pipe, and must wait
                    out = read_all(drain)[filler:]
                    err = child.stderr.read()
                    child.wait(timeout=TIMEOUT_SECONDS)
                else:
                    out, err = child.communicate(case["in"], timeout=TIMEOUT_SECONDS)
            else:
                if writer is not None:
                    # The program finds nothing to read at first; the input comes in two parts.
                    time.sleep(0.3)
                    half = len(case["in"]) // 2
                    os.write(writer, case["in"][:half])
                    time.sleep(0.2)
                    os.write(writer, case["in"][half:])
                    os.close(writer)
                    writer = None
                out, err = child.communicate(timeout=TIMEOUT_SECONDS)
            status = child.returncode
        if kind == "file":
            rest = read_all(descriptor)  # the offset the program left is shared with us
        if kind == "same-file":
            with open(path, "rb") as f:
                whole = f.read()
    finally:
        for d in (descriptor, writer, drain):
            if d is not None:
                os.close(d)
        if case["full"]:
            stdout.close()
    return status, out or b"", err or b"", rest, whole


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
        for kind, name, content in case["setup"]:
            path = os.path.join(folder, name)
            if kind == "make-dir":
                os.makedirs(path)
            else:
                with open(path, "wb") as f:
                    f.write(content)
        try:
            status, out, err, rest, whole = run_program(case, command, folder, scratch)
        except subprocess.TimeoutExpired:
            return [f"no exit within {TIMEOUT_SECONDS} s"]
        expected = case["out"].replace(b"\n", b"\r\n") if windows else case["out"]
        if not case["full"] and out != expected:
            problems.append(f"standard output\n      expected {show(expected)}\n      got      {show(out)}")
        if status != case["status"]:
            problems.append(f"exit status {status}, expected {case['status']}")
        problems += check_stderr(case, err, windows)
        if case["rest"] is not None and rest != case["rest"]:
            problems.append(f"the next reader gets\n      {show(rest)}\n      expected {show(case['rest'])}")
        if case["file_after"] is not None:
            expected_file = case["file_after"].replace(b"\n", b"\r\n") if windows else case["file_after"]
            if whole != expected_file:
                problems.append(f"the file afterwards\n      expected {show(expected_file)}\n      got      {show(whole)}")
        problems += check_files(case, folder, windows)
    return problems


def main(argv):
    if "--" not in argv or len(argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    split = argv.index("--")
    options, command = argv[1:split], argv[split + 1 :]
    windows = "--windows" in options
    sanitized = "--sanitized" in options
    options = [o for o in options if o not in ("--windows", "--sanitized")]
    if len(options) != 2 or not command:
        print(__doc__, file=sys.stderr)
        return 2
    table, program = options
    # Each case runs in a directory of its own: paths must not be relative.
    command = [os.path.abspath(c) if os.sep in c and os.path.exists(c) else c for c in command]
    try:
        cases = [c for c in parse(table) if c["program"] == program]
    except TableError as error:
        print(f"run_cases: {error}", file=sys.stderr)
        return 2
    if not cases:
        print(f"run_cases: no cases for {program} in {table}", file=sys.stderr)
        return 2
    os.umask(0o022)
    platform = "windows" if windows else "posix"
    failed = ran = 0
    for case in cases:
        if case["only"] not in (None, platform):
            print(f"skip  {program}: {case['title']} (only {case['only']})")
            continue
        if case["stack"] is not None and (len(command) > 1 or sanitized):
            print(f"skip  {program}: {case['title']} (a small stack: native, unsanitized runs only)")
            continue
        ran += 1
        problems = run_case(case, command, windows)
        print(f"{'FAIL' if problems else 'ok  '}  {program}: {case['title']}")
        for problem in problems:
            print(f"      {problem}   ({case['where']})")
        failed += bool(problems)
    print(f"{program}: {ran - failed} of {ran} cases passed")
    if ran == 0:
        print(f"run_cases: no case ran for {program}", file=sys.stderr)
        return 2
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
