"""The end of a run where its surroundings fail it: a socket that times out,
a program killed in its write, a standard output that was never open or
whose close fails.

    pytest tests/e2e/test_end_step.py --programs FOLDER --leg LEG [--faults-library PATH]

--faults-library names the preloaded library of stdout_faults.cpp, for the
failing close.
"""

import errno
import os
import resource
import signal
import socket
import struct
import subprocess

import pytest

from support import clean_environment, run

pytestmark = pytest.mark.needs("direct")

ENV = clean_environment()
ONE_SECOND = struct.pack("@ll", 1, 0)  # a socket timeout's struct timeval


def input_for(program, numbers, option):
    """What program reads: numbers, or exercicio2's option (it reads one number, its option)."""
    return option if program == "exercicio2" else numbers


@pytest.fixture
def socket_pair():
    ours, theirs = socket.socketpair()
    yield ours, theirs
    ours.close()
    theirs.close()


# A blocking socket whose timeout runs out is a failure with its reason, not a wait for ever.


# exercicio2 gets nothing: a "2" alone would be read as option 2 once the read fails.
def test_a_receive_timeout_ends_the_input_with_its_reason(programs, socket_pair, program):
    ours, theirs = socket_pair
    theirs.setsockopt(socket.SOL_SOCKET, socket.SO_RCVTIMEO, ONE_SECOND)
    ours.sendall(input_for(program, b"25 3 ", b""))
    result = run([programs.path(program)], stdin=theirs)
    assert result.returncode == 1
    assert result.stderr.decode() == f"{program}: erro ao ler a entrada padrao: Resource temporarily unavailable\n"
    if program == "exercicio1":
        assert result.stdout == b"inseriu valor superior a 20\n" + b"inseriu valor inferior a 20\n" * 4


def test_a_send_timeout_on_a_full_socket_is_a_write_failure(programs, socket_pair, program):
    _, theirs = socket_pair
    theirs.setblocking(False)
    try:
        while True:
            theirs.send(b"#" * 4096)
    except BlockingIOError:
        pass
    theirs.setblocking(True)
    theirs.setsockopt(socket.SOL_SOCKET, socket.SO_SNDTIMEO, ONE_SECOND)
    result = run([programs.path(program)], input=input_for(program, b"25 3 20 -4 100\n", b"4\n"), stdout=theirs,
                 stderr=subprocess.PIPE)
    assert result.returncode == 1
    assert result.stderr.decode() == f"{program}: erro ao escrever na saida padrao: Resource temporarily unavailable\n"


# Unread input is back in the file before the output is written: a program
# killed by a signal in its write has lost nothing for the next reader of the file.

# Far more than one 64 KiB block after the numbers that are read.
TAIL = b" " + b" ".join(str(n).encode() for n in range(1, 30001)) + b" "


def run_killed(programs, folder, name, used, stdout, **options):
    """The run on used followed by TAIL, from a file, and what the next reader of the file gets."""
    path = os.path.join(folder, "input")
    with open(path, "wb") as f:
        f.write(used + TAIL)
    with open(path, "rb") as given:
        result = run([programs.path(name)], stdin=given, stdout=stdout, stderr=subprocess.PIPE, **options)
        return result, given.read()  # the next reader, from the offset it shares with the program


def test_killed_by_sigpipe(programs, tmp_path, program):
    reading, writing = os.pipe()
    os.close(reading)  # the reader gone before the program writes
    try:
        result, rest = run_killed(programs, tmp_path, program, input_for(program, b"1 2 3 4 5", b"4"), writing)
    finally:
        os.close(writing)
    assert result.returncode == -signal.SIGPIPE
    assert rest == TAIL


def test_killed_by_sigxfsz(programs, tmp_path, program):
    def no_file_size():
        resource.setrlimit(resource.RLIMIT_FSIZE, (0, 0))

    with open(tmp_path / "output", "wb") as output:
        result, rest = run_killed(programs, tmp_path, program, input_for(program, b"1 2 3 4 5", b"4"), output,
                                  preexec_fn=no_file_size)
    assert result.returncode == -signal.SIGXFSZ
    assert rest == TAIL


# Standard output is closed at the end: a close that fails is a write failure
# with its reason; a standard output closed from the start is said once, by
# its first write, and a run that writes nothing then has nothing to report.


# exercicio2's option 1, which makes a folder and writes nothing.
WRITES_NOTHING = ("exercicio2", b"1\n")


def run_failing_close(programs, faults_library, work, name, data):
    env = dict(ENV, LD_PRELOAD=faults_library, EXERCICIOS_STDOUT_CLOSE_ERRNO=str(errno.EIO),
               ASAN_OPTIONS="verify_asan_link_order=0")  # a sanitizer runtime would insist on coming first
    result = run([programs.path(name)], input=data, cwd=work, env=env)
    assert (result.returncode, result.stderr.decode()) == (1, f"{name}: erro ao escrever na saida padrao: Input/output error\n")
    return result


@pytest.mark.needs("faults")
def test_a_failed_close_is_a_write_failure(programs, faults_library, tmp_path, program):
    data = input_for(program, b"25 3 20 -4 100\n", b"4\n")
    result = run_failing_close(programs, faults_library, tmp_path, program, data)
    assert len(result.stdout) > 0  # written whole before the close


@pytest.mark.needs("faults")
def test_a_failed_close_after_nothing_written_is_a_write_failure(programs, faults_library, tmp_path):
    result = run_failing_close(programs, faults_library, tmp_path, *WRITES_NOTHING)
    assert len(result.stdout) == 0


def run_closed(programs, work, name, data):
    """The exit status and standard error of name run on data with its standard output closed."""
    result = run(["/bin/sh", "-c", f'exec "{programs.path(name)}" >&-'], input=data, stderr=subprocess.PIPE, cwd=work)
    return result.returncode, result.stderr.decode()


def test_closed_standard_output(programs, tmp_path, program):
    assert run_closed(programs, tmp_path, program, input_for(program, b"25 3 20 -4 100\n", b"4\n")) == \
        (1, f"{program}: erro ao escrever na saida padrao: Bad file descriptor\n")


def test_closed_standard_output_and_nothing_written(programs, tmp_path):
    assert run_closed(programs, tmp_path, *WRITES_NOTHING) == (0, "")
