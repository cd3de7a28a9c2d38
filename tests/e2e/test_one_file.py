"""One file as standard input and as standard output or error: shared (one
open file description, prog <> f >&0) or opened apart (1<> f, 2<> f, >> f, a
hard link).

    pytest tests/e2e/test_one_file.py --programs FOLDER --leg LEG [--faults-library PATH]

The rule is the manual's (man exercicios, One file as input and output).
Each redirection is compared with a stand-in that writes the same bytes with
the shell's printf. The runs are made as they come, and where the
programs' first ways are not there: kcmp refused (a container's seccomp
filter), RWF_APPEND refused (qemu-user, Linux before 4.16), both through
the fault library; without /proc (an empty tmpfs over it, in a mount
namespace of its own, as in a chroot that has none); and with /proc an
ordinary folder whose fd/1 names something else.
"""

import ctypes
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

from support import ANSWER_SECONDS, RUN_SECONDS, clean_environment, over_proc, run

pytestmark = pytest.mark.needs("direct")

INPUT = b"1 2 3 4 5\n5 5 5 5 5\n"
USED = len(b"1 2 3 4 5")
LINES = b"1\n3\n5\n8\n12\n"  # exercicio3 on the first five numbers
FULL = "exercicio3: erro ao escrever na saida padrao: No space left on device\n"
CLOSE_FAILED = "exercicio3: erro ao escrever na saida padrao: Input/output error\n"

# PROG is the program or its stand-in; f is the input file, g a hard link to it.
APART = [
    ("1<> f", "PROG < f 1<> f"),
    ("1<> f, then a second writer", "{ PROG; echo fim; } < f 1<> f"),
    # Both read and write, and so have the same flags: only the offsets tell them apart.
    ("<> f 1<> f", "PROG <> f 1<> f"),
    # Standard output's offset where the input is given back: only the flags tell them apart.
    ("1<> f at the input's offset", f"{{ dd bs={USED} count=1 of=/dev/null <&1 2>/dev/null; PROG; }} < f 1<> f"),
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


def faults(request, env, **settings):
    """env with the fault library preloaded and settings made."""
    # A sanitizer runtime would insist on coming first.
    env.update(LD_PRELOAD=request.getfixturevalue("faults_library"), ASAN_OPTIONS="verify_asan_link_order=0",
               **{name: str(value) for name, value in settings.items()})
    return env


def refusing_kcmp(request, env):
    """env with kcmp refused by the fault library, seen to refuse it first."""
    number = KCMP.get(platform.machine())
    if number is None:
        pytest.skip(f"kcmp's number on {platform.machine()} is not known here")
    env = faults(request, env, EXERCICIOS_KCMP_ERRNO=errno.EPERM)
    probe = run([sys.executable, "-c", "import ctypes, os; libc = ctypes.CDLL(None, use_errno=True);"
                 f" print(libc.syscall({number}, os.getpid(), os.getpid(), 0, 0, 1), ctypes.get_errno())"],
                env=env, text=True)
    if probe.stdout.split() != ["-1", str(errno.EPERM)]:
        pytest.fail(f"{env['LD_PRELOAD']}, preloaded, does not refuse kcmp: {probe.stdout!r} {probe.stderr!r}",
                    pytrace=False)
    return env


def refusing_append(request, env):
    """env with pwritev2's RWF_APPEND refused by the fault library, as qemu-user refuses it, seen to
    refuse it first."""
    env = faults(request, env, EXERCICIOS_APPEND_ERRNO=errno.EOPNOTSUPP)
    probe = run([sys.executable, "-c", "import os, sys\ntry:\n"
                 "    os.pwritev(1, [b'x'], 0, os.RWF_APPEND)\nexcept OSError as e:\n    print(e.errno)"],
                env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if probe.stdout.split() != [str(errno.EOPNOTSUPP)]:
        pytest.fail(f"{env['LD_PRELOAD']}, preloaded, does not refuse RWF_APPEND: {probe.stdout!r} "
                    f"{probe.stderr!r}", pytrace=False)
    return env


# Each surrounding: kcmp refused, RWF_APPEND refused, /proc missing.
SURROUNDINGS = {
    "as the runs come": (False, False, False),
    "kcmp refused": (True, False, False),
    "no /proc": (False, False, True),
    "RWF_APPEND refused": (False, True, False),
    "RWF_APPEND refused, no /proc": (False, True, True),
}
# Where the end is written with pwrite at the size: not atomic (the manual says so).
NOT_ATOMIC = {"RWF_APPEND refused, no /proc"}


def make_surrounding(request, name):
    kcmp_refused, append_refused, proc_missing = SURROUNDINGS[name]
    env = clean_environment()
    if kcmp_refused:
        env = refusing_kcmp(request, env)
    if append_refused:
        env = refusing_append(request, env)
    return Surrounding(env, over_proc(request.getfixturevalue("proc_namespace")) if proc_missing else ())


def params(names):
    """The surroundings of names as parameters, each marked with what it needs of its leg (legs.py)."""
    marked = []
    for name in names:
        kcmp_refused, append_refused, proc_missing = SURROUNDINGS[name]
        needs = [*(["faults"] if kcmp_refused or append_refused else []), *(["no-proc"] if proc_missing else [])]
        marked.append(pytest.param(name, marks=pytest.mark.needs(*needs)))
    return marked


@pytest.fixture(params=params(SURROUNDINGS))
def surrounding(request):
    return make_surrounding(request, request.param)


def run_shell(line, work, surrounding=None, bound=RUN_SECONDS):
    """Runs the shell line in work on a fresh input file f (and its hard link g), in surrounding: the
    exit status and standard error, and the file afterwards."""
    surrounding = surrounding or Surrounding(clean_environment())
    (work / "f").write_bytes(INPUT)
    if not (work / "g").exists():
        os.link(work / "f", work / "g")
    # A session of its own, so that a program still waiting after bound is killed with its shell.
    with subprocess.Popen(surrounding.prefix + ["/bin/sh", "-c", line], cwd=work, env=surrounding.env,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True) as shell:
        try:
            _, err = shell.communicate(timeout=bound)
        finally:
            if shell.returncode is None:
                os.killpg(shell.pid, signal.SIGKILL)
    return shell.returncode, err.decode(), (work / "f").read_bytes()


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


def test_shared_killed_in_its_write_the_next_reader_after_the_last_number(programs, tmp_path, surrounding):
    """Over a file-size limit, SIGXFSZ at its default kills the program in its write: the unread input
    was given back before, far more than a block of it."""
    tail = b" " + b" ".join(b"%d" % n for n in range(30000)) + b"\n"
    path = tmp_path / "f"
    path.write_bytes(INPUT[:USED] + tail)
    size = path.stat().st_size

    def file_size_limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))

    with open(path, "r+b") as shared:
        result = run(surrounding.prefix + [programs.path("exercicio3")], stdin=shared, stdout=shared,
                     stderr=subprocess.PIPE, env=surrounding.env, preexec_fn=file_size_limit)
        rest = shared.read()  # from the offset the program left
    assert result.returncode == -signal.SIGXFSZ
    assert rest == tail
    assert path.read_bytes() == INPUT[:USED] + tail


RUNS = 400
RECORD = re.compile(rb"r(\d{7})\n")


@pytest.mark.parametrize("name", params(name for name in SURROUNDINGS if name not in NOT_ATOMIC))
def test_shared_beside_an_appender_no_record_is_lost(programs, tmp_path, request, name):
    """While a thread appends records to the file (O_APPEND), many runs with the file as both: each
    run's lines and each record are whole, and every record is there, in order."""
    surrounding = make_surrounding(request, name)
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

    runs = f'i=0; while [ $i -lt {RUNS} ]; do "{programs.path("exercicio3")}" <> f >&0 || exit; i=$((i + 1)); done'
    appender = threading.Thread(target=append)
    appender.start()
    try:
        result = run(surrounding.prefix + ["/bin/sh", "-c", runs], cwd=tmp_path, env=surrounding.env,
                     stderr=subprocess.PIPE)
    finally:
        done.set()
        appender.join(RUN_SECONDS)
    assert (result.returncode, result.stderr) == (0, b"")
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


# A /proc whose self/fd/1 is something else, whoever made it: a chroot's or a container's /proc that
# is an ordinary folder, or the program's own fd folder in procfs with a folder bound over it. What
# self/fd/1 is made as, in that folder.
FALSE_PROC = {
    "a symbolic link to another file": lambda fd, work: os.symlink(work / "other", fd / "1"),
    "a regular file": lambda fd, work: os.link(work / "other", fd / "1"),
    "a FIFO nobody reads": lambda fd, work: os.mkfifo(fd / "1"),
    "a FIFO with a reader": lambda fd, work: os.mkfifo(fd / "1"),
}
OTHER = b"not the program's\n"
IN_OPEN = 0x20  # inotify's event for an open of the watched file


class OpenWatch:
    """Whether anything opens the file at path from now on (inotify, which sees it from outside the mount
    namespace too: it watches the file itself). Skips where inotify cannot be had."""

    def __init__(self, path):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.descriptor = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.descriptor == -1:
            pytest.skip(f"no inotify here to see opens: {os.strerror(ctypes.get_errno())}")
        if self.libc.inotify_add_watch(self.descriptor, os.fsencode(path), IN_OPEN) == -1:
            error = ctypes.get_errno()
            os.close(self.descriptor)
            pytest.fail(f"inotify cannot watch {path}: {os.strerror(error)}", pytrace=False)

    def opened(self):
        """True when the file was opened since; the watch is closed."""
        try:
            return len(os.read(self.descriptor, 4096)) > 0
        except BlockingIOError:
            return False
        finally:
            os.close(self.descriptor)


@pytest.mark.parametrize("kind", list(FALSE_PROC))
@pytest.mark.parametrize("where", [pytest.param("an ordinary folder as /proc", marks=pytest.mark.needs("no-proc")),
                                   "a folder over procfs' fd"])
@pytest.mark.parametrize("name", params(["as the runs come", "RWF_APPEND refused"]))
def test_shared_under_a_false_proc_the_lines_go_to_the_input_file_alone(programs, tmp_path, request, name, where,
                                                                        kind):
    """The lines go at the end of standard output's own file, and the next reader starts right after the
    last number; nothing that the false entry names is written, nothing there holds the program up, and
    where /proc is no procfs at all, nothing in it is even opened."""
    surrounding = make_surrounding(request, name)
    (tmp_path / "other").write_bytes(OTHER)
    (tmp_path / "f").write_bytes(INPUT)
    if where == "an ordinary folder as /proc":
        fd = tmp_path / "proc" / "self" / "fd"
        fd.mkdir(parents=True)
        prefix = over_proc(request.getfixturevalue("proc_namespace"), tmp_path / "proc")
    else:
        fd = tmp_path / "fd"
        fd.mkdir()
        prefix = over_proc(request.getfixturevalue("proc_namespace"), fd, descriptors_only=True)
    FALSE_PROC[kind](fd, tmp_path)
    reader = os.open(fd / "1", os.O_RDONLY | os.O_NONBLOCK) if kind == "a FIFO with a reader" else None
    watch = OpenWatch(fd / "1") if where == "an ordinary folder as /proc" else None
    try:
        with open(tmp_path / "f", "r+b") as shared:
            try:
                result = subprocess.run(prefix + [programs.path("exercicio3")], stdin=shared, stdout=shared,
                                        stderr=subprocess.PIPE, env=surrounding.env, timeout=ANSWER_SECONDS,
                                        check=False)
            except subprocess.TimeoutExpired:
                pytest.fail(f"no exit within {ANSWER_SECONDS} s, with /proc/self/fd/1 {kind}", pytrace=False)
            rest = shared.read()  # from the offset the program left
        if watch is not None:  # first: the reads below open the other file
            assert not watch.opened(), f"the program opened /proc/self/fd/1, {kind}"
        assert (result.returncode, result.stderr) == (0, b"")
        assert (tmp_path / "f").read_bytes() == INPUT + LINES
        assert rest == INPUT[USED:] + LINES
        assert (tmp_path / "other").read_bytes() == OTHER
        if reader is not None:
            try:
                got = os.read(reader, 4096)
            except BlockingIOError:
                got = b""
            assert got == b"", "the program wrote into the FIFO"
    finally:
        if reader is not None:
            os.close(reader)


@pytest.mark.needs("faults")
@pytest.mark.parametrize("close_errno, redirections, error, end", [
    (errno.EIO, ">&0", CLOSE_FAILED, b""),
    (errno.EIO, ">&0 2>&0", "", CLOSE_FAILED.encode()),
    # Interrupted, the descriptor is closed all the same (Linux): no failure.
    (errno.EINTR, ">&0", "", b""),
], ids=["standard output shared", "standard output and error shared", "interrupted"])
def test_shared_a_late_write_error_at_the_appending_descriptors_close(programs, tmp_path, request, close_errno,
                                                                       redirections, error, end):
    """Where the end is written through a description of its own (RWF_APPEND refused), a failure that
    the file system reports only at its close (NFS, a quota) is a write failure with its reason; the
    error line, shared too, follows the lines."""
    env = faults(request, refusing_append(request, clean_environment()), EXERCICIOS_REOPENED_CLOSE_ERRNO=close_errno)
    line = f'{{ "{programs.path("exercicio3")}"; echo $? > status; cat > rest; }} <> f {redirections}'
    assert run_shell(line, tmp_path, Surrounding(env)) == (0, error, INPUT + LINES + end)
    assert (tmp_path / "status").read_text() == ("1\n" if error or end else "0\n")
    assert (tmp_path / "rest").read_bytes() == INPUT[USED:] + LINES + end
