#!/usr/bin/env python3
"""Runs one program over the cases of a case table and compares the results.

    run_cases.py CASES PROGRAM [--windows] -- COMMAND...

COMMAND is how to start the built program: its path, or an emulator and its
arguments followed by the path. Each case runs in a fresh temporary directory.

The table is a text file of cases:

    case exercicio1 a title
      in  "25 3 20 -4 100\\n"       standard input (strings concatenate)
      out "inseriu ...\\n"           expected standard output, byte for byte
      status 1                      expected exit status (default 0)
      stdout full                   standard output is /dev/full
      err "exercicio1: "            standard error begins with this (POSIX only)
      make-dir pasta1               made in the directory before the run
      make-file pasta1/x "text"     likewise, a file with that content
      expect-dir pasta1             a directory there after the run
      expect-file pasta1/x "text"   a file with exactly that content
      expect-none pasta1            nothing of that name after the run
      only posix                    run on this platform only (posix, windows)

Strings take C escapes: \\n \\r \\t \\v \\f \\0 \\\\ \\" and \\xHH for any byte;
"ab" * 3 repeats a string. Lines starting with # are comments.

With --windows, every line feed of an expected output is a carriage return
and a line feed (text mode), and standard error is not compared.
"""

import os
import re
import subprocess
import sys
import tempfile

STRING = re.compile(r'"((?:[^"\\]|\\.)*)"(?:\s*\*\s*(\d+))?\s*')
ESCAPES = {"n": b"\n", "r": b"\r", "t": b"\t", "v": b"\v", "f": b"\f", "0": b"\0", "\\": b"\\", '"': b'"'}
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
                program, _, title = rest.partition(" ")
                case = {"program": program, "title": title, "where": where, "in": b"", "out": b"",
                        "status": 0, "full": False, "err": None, "setup": [], "expect": [], "only": None}
                cases.append(case)
                continue
            if case is None:
                raise TableError(f"{where}: '{word}' before the first case")
            if word in ("in", "out"):
                case[word] += strings(rest, where)
            elif word == "err":
                case["err"] = strings(rest, where)
            elif word == "status":
                case["status"] = int(rest)
            elif word == "stdout" and rest == "full":
                case["full"] = True
            elif word == "only" and rest in ("posix", "windows"):
                case["only"] = rest
            elif word in ("make-dir", "expect-dir", "expect-none"):
                (case["setup"] if word == "make-dir" else case["expect"]).append((word, rest, None))
            elif word in ("make-file", "expect-file"):
                name, _, content = rest.partition(" ")
                (case["setup"] if word == "make-file" else case["expect"]).append((word, name, strings(content, where)))
            else:
                raise TableError(f"{where}: unknown line '{word}'")
    return cases


def show(data):
    return repr(data) if len(data) <= 200 else repr(data[:200]) + f"... ({len(data)} bytes)"


def run_case(case, command, windows):
    problems = []
    with tempfile.TemporaryDirectory(prefix="e2e-") as folder:
        for kind, name, content in case["setup"]:
            path = os.path.join(folder, name)
            if kind == "make-dir":
                os.makedirs(path)
            else:
                with open(path, "wb") as f:
                    f.write(content)
        stdout = open("/dev/full", "wb") if case["full"] else subprocess.PIPE
        try:
            result = subprocess.run(command, input=case["in"], stdout=stdout, stderr=subprocess.PIPE,
                                    cwd=folder, timeout=TIMEOUT_SECONDS, check=False)
        except subprocess.TimeoutExpired:
            return [f"no exit within {TIMEOUT_SECONDS} s"]
        finally:
            if case["full"]:
                stdout.close()
        expected = case["out"].replace(b"\n", b"\r\n") if windows else case["out"]
        if not case["full"] and result.stdout != expected:
            problems.append(f"standard output\n      expected {show(expected)}\n      got      {show(result.stdout)}")
        if result.returncode != case["status"]:
            problems.append(f"exit status {result.returncode}, expected {case['status']}")
        if not windows and case["err"] is not None and not result.stderr.startswith(case["err"]):
            problems.append(f"standard error {show(result.stderr)} does not begin with {show(case['err'])}")
        if not windows and case["err"] is None and result.stderr:
            problems.append(f"unexpected standard error {show(result.stderr)}")
        for kind, name, content in case["expect"]:
            path = os.path.join(folder, name)
            if kind == "expect-dir" and not os.path.isdir(path):
                problems.append(f"no directory {name}")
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


def main(argv):
    if "--" not in argv or len(argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    split = argv.index("--")
    options, command = argv[1:split], argv[split + 1 :]
    windows = "--windows" in options
    options = [o for o in options if o != "--windows"]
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
    platform = "windows" if windows else "posix"
    failed = ran = 0
    for case in cases:
        if case["only"] not in (None, platform):
            print(f"skip  {program}: {case['title']} (only {case['only']})")
            continue
        ran += 1
        problems = run_case(case, command, windows)
        print(f"{'FAIL' if problems else 'ok  '}  {program}: {case['title']}")
        for problem in problems:
            print(f"      {problem}   ({case['where']})")
        failed += bool(problems)
    print(f"{program}: {ran - failed} of {ran} cases passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
