"""One file as standard input and as standard output or error: shared (one
open file description, prog <> f >&0) or opened apart (1<> f, 2<> f, >> f, a
hard link).

    pytest tests/e2e/test_one_file.py --programs FOLDER --leg LEG [--faults-library PATH]

Only a descriptor that shares standard input's offset has its writes put at
the file's end; any other is written at its own offset, as every program
writes it: each redirection is compared with a stand-in that writes the
same bytes with the shell's printf. The runs are made as they come, with
kcmp refused (--faults-library), as a container's seccomp filter may
refuse it, and without /proc (an empty tmpfs over it, in a mount namespace
of its own), as in a chroot that has none.
"""

import errno
import os
import platform
import re
import resource
import signal
import subprocess
import sys
import threading

import pytest

from support import RUN_SECONDS, clean_environment, run

pytestmark = pytest.mark.needs("direct")

INPUT = b"1 2 3 4 5\n5 5 5 5 5\n"
USED = len(b"1 2 3 4 5")
LINES = b"1\n3\n5\n8\n12\n"  # exercicio3 on the first five numbers
FULL = "exercicio3: erro ao escrever na saida padrao: No space left on device\n"

# PROG is the program or its stand-in; f is the input file, g a hard link to it.
APART = [
    ("1<> f", "PROG < f 1<> f"),
    ("1<> f, then a second writer", "{ PROG; echo fim; } < f 1<> f"),
    ("a hard link as 1<>", "{ PROG; echo fim; } < f 1<> g"),
    ("2<> f with a failing output", "PROG < f >/dev/full 2<> f"),
    (">> f, then a second writer", "{ PROG; echo fim; } < f >> f"),
]
STAND_IN = {True: f"{{ printf '{FULL.strip()}\\n' >&2; false; }}", False: "printf '1\\n3\\n5\\n8\\n12\\n'"}

# The kcmp system call's number, where the fault library is tried.
KCMP = {"x86_64": 312, "aarch64": 272, "riscv64": 272, "i686": 349, "i386": 349, "armv7l": 378, "armv8l": 378}


class Surrounding:
    """How the shell lines run: their environment, and the command they run under."""

    def __init__(self, env, prefix=()):
        self.env = env
        self.prefix = list(prefix)


# /proc an empty tmpfs, in a mount namespace of the run's own; a run where
# it is not fails.
WITHOUT_PROC = 'mount -t tmpfs tmpfs /proc && ! test -e /proc/self && exec "$@"\n' \
               'echo "/proc is still there" >&2; exit 125'


@pytest.fixture(params=["the kernel compares", pytest.param("kcmp refused", marks=pytest.mark.needs("faults")),
                        pytest.param("no /proc", marks=pytest.mark.needs("no-proc"))])
def surrounding(request):
    """As the runs come; with kcmp refused by the fault library (seen to refuse it first), so that the
    offsets are compared by moving one; or without /proc, so that the end is written with pwrite."""
    env = clean_environment()
    if request.param == "no /proc":
        namespace = request.getfixturevalue("mount_namespace")
        return Surrounding(env, namespace["outer"] + ["sh", "-c", WITHOUT_PROC, "sh"])
    if request.param == "kcmp refused":
        library = request.getfixturevalue("faults_library")
        number = KCMP.get(platform.machine())
        if number is None:
            pytest.skip(f"kcmp's number on {platform.machine()} is not known here")
        # A sanitizer runtime would insist on coming first.
        env.update(LD_PRELOAD=library, EXERCICIOS_KCMP_ERRNO=str(errno.EPERM), ASAN_OPTIONS="verify_asan_link_order=0")
        probe = run([sys.executable, "-c", "import ctypes, os; libc = ctypes.CDLL(None, use_errno=True);"
                     f" print(libc.syscall({number}, os.getpid(), os.getpid(), 0, 0, 1), ctypes.get_errno())"],
                    env=env, text=True)
        if probe.stdout.split() != ["-1", str(errno.EPERM)]:
            pytest.fail(f"{library}, preloaded, does not refuse kcmp: {probe.stdout!r} {probe.stderr!r}", pytrace=False)
    return Surrounding(env)


def run_shell(line, work, surrounding=None):
    """Runs the shell line in work on a fresh input file f (and its hard link g), in surrounding: the
    exit status and standard error, and the file afterwards."""
    surrounding = surrounding or Surrounding(clean_environment())
    (work / "f").write_bytes(INPUT)
    if not (work / "g").exists():
        os.link(work / "f", work / "g")
    result = run(surrounding.prefix + ["/bin/sh", "-c", line], cwd=work, env=surrounding.env)
    return result.returncode, result.stderr.decode(), (work / "f").read_bytes()


@pytest.mark.parametrize("line", [line for _, line in APART], ids=[name for name, _ in APART])
def test_opened_apart_each_descriptor_is_written_at_its_own_offset(programs, tmp_path, surrounding, line):
    failing = "/dev/full" in line
    program = run_shell(line.replace("PROG", f'"{programs.path("exercicio3")}"'), tmp_path, surrounding)
    stand_in = run_shell(line.replace("PROG", STAND_IN[failing]), tmp_path)
    assert program == stand_in
    assert program[0] == (1 if failing else 0)


def test_shared_the_output_at_the_end_and_the_next_reader_after_the_last_number(programs, tmp_path, surrounding):
    line = f'{{ "{programs.path("exercicio3")}"; cat > rest; }} <> f >&0'
    assert run_shell(line, tmp_path, surrounding) == (0, "", INPUT + LINES)
    assert (tmp_path / "rest").read_bytes() == INPUT[USED:] + LINES


def test_shared_standard_error_the_line_at_the_end(programs, tmp_path, surrounding):
    line = f'{{ "{programs.path("exercicio3")}"; cat > rest; }} <> f >/dev/full 2>&0'
    assert run_shell(line, tmp_path, surrounding) == (0, "", INPUT + FULL.encode())
    assert (tmp_path / "rest").read_bytes() == INPUT[USED:] + FULL.encode()


def test_shared_read_only_the_write_fails_and_the_next_reader_after_the_last_number(programs, tmp_path, surrounding):
    """>&0 after < f: standard output shares the input's read-only description, and may not write."""
    line = f'{{ "{programs.path("exercicio3")}" >&0; cat > rest; }} < f'
    error = "exercicio3: erro ao escrever na saida padrao: Bad file descriptor\n"
    assert run_shell(line, tmp_path, surrounding) == (0, error, INPUT)
    assert (tmp_path / "rest").read_bytes() == INPUT[USED:]


def test_shared_killed_in_its_write_the_next_reader_after_the_last_number(programs, tmp_path):
    """Over a file-size limit, SIGXFSZ at its default kills the program in its write: the unread input
    was given back before, far more than a block of it."""
    tail = b" " + b" ".join(b"%d" % n for n in range(30000)) + b"\n"
    path = tmp_path / "f"
    path.write_bytes(INPUT[:USED] + tail)
    size = path.stat().st_size

    def file_size_limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))

    with open(path, "r+b") as shared:
        result = run([programs.path("exercicio3")], stdin=shared, stdout=shared, stderr=subprocess.PIPE,
                     preexec_fn=file_size_limit)
        rest = shared.read()  # from the offset the program left
    assert result.returncode == -signal.SIGXFSZ
    assert rest == tail
    assert path.read_bytes() == INPUT[:USED] + tail


RUNS = 400
RECORD = re.compile(rb"r(\d{7})\n")


def test_shared_beside_an_appender_no_record_is_lost(programs, tmp_path):
    """While a thread appends records to the file (O_APPEND), many runs with the file as both: each
    run's lines and each record are whole, and every record is there, in order."""
    path = tmp_path / "f"
    path.write_bytes(INPUT[: USED + 1])
    done = threading.Event()
    appended = []

    def append():
        descriptor = os.open(path, os.O_WRONLY | os.O_APPEND)
        try:
            while not done.is_set() and len(appended) < 1_000_000:
                os.write(descriptor, b"r%07d\n" % len(appended))
                appended.append(True)
        finally:
            os.close(descriptor)

    appender = threading.Thread(target=append)
    appender.start()
    try:
        for _ in range(RUNS):
            with open(path, "r+b") as shared:
                result = run([programs.path("exercicio3")], stdin=shared, stdout=shared, stderr=subprocess.PIPE)
            assert (result.returncode, result.stderr) == (0, b"")
    finally:
        done.set()
        appender.join(RUN_SECONDS)
    data = path.read_bytes()
    assert data.startswith(INPUT[: USED + 1])
    position, records, runs = USED + 1, [], 0
    while position < len(data):
        if data.startswith(LINES, position):
            runs += 1
            position += len(LINES)
            continue
        record = RECORD.match(data, position)
        assert record, f"neither a run's lines nor a record at {position}: {data[position:position + 40]!r}"
        records.append(int(record.group(1)))
        position = record.end()
    assert runs == RUNS
    assert records == list(range(len(appended)))
