"""The end of a run where its surroundings fail it: a socket that times out,
a program killed in its write, a standard output that was never open or
whose close fails.

    pytest tests/e2e/test_end_step.py --programs FOLDER [--faults-library PATH]

--faults-library names the preloaded library of stdout_faults.cpp; without
it the failing close is skipped.
"""

import errno
import os
import resource
import signal
import socket
import struct
import subprocess

import pytest

from support import clean_environment

pytestmark = pytest.mark.usefixtures("runs_directly")

NUMBER_PROGRAMS = ("exercicio1", "exercicio3", "exercicio4", "exercicio5")
ENV = clean_environment()
BOUND = 5  # seconds: a run that has not ended by then hangs (its timeouts are of one second)
ONE_SECOND = struct.pack("@ll", 1, 0)  # a socket timeout's struct timeval


@pytest.fixture
def socket_pair():
    ours, theirs = socket.socketpair()
    yield ours, theirs
    ours.close()
    theirs.close()


# A blocking socket whose timeout runs out is a failure with its reason, not a wait for ever.


# exercicio2 gets nothing: a "2" alone would be read as option 2 once the read fails.
@pytest.mark.parametrize("name, given", [(n, b"25 3 ") for n in NUMBER_PROGRAMS] + [("exercicio2", b"")])
def test_a_receive_timeout_ends_the_input_with_its_reason(programs, socket_pair, name, given):
    ours, theirs = socket_pair
    theirs.setsockopt(socket.SOL_SOCKET, socket.SO_RCVTIMEO, ONE_SECOND)
    ours.sendall(given)
    result = subprocess.run([programs.path(name)], stdin=theirs, capture_output=True, env=ENV, timeout=BOUND,
                            check=False)
    assert result.returncode == 1
    assert result.stderr.decode() == f"{name}: erro ao ler a entrada padrao: Resource temporarily unavailable\n"
    if name == "exercicio1":
        assert result.stdout == b"inseriu valor superior a 20\n" + b"inseriu valor inferior a 20\n" * 4


@pytest.mark.parametrize("name, given", [(n, b"25 3 20 -4 100\n") for n in NUMBER_PROGRAMS] + [("exercicio2", b"4\n")])
def test_a_send_timeout_on_a_full_socket_is_a_write_failure(programs, socket_pair, name, given):
    _, theirs = socket_pair
    theirs.setblocking(False)
    try:
        while True:
            theirs.send(b"#" * 4096)
    except BlockingIOError:
        pass
    theirs.setblocking(True)
    theirs.setsockopt(socket.SOL_SOCKET, socket.SO_SNDTIMEO, ONE_SECOND)
    result = subprocess.run([programs.path(name)], input=given, stdout=theirs, stderr=subprocess.PIPE, env=ENV,
                            timeout=BOUND, check=False)
    assert result.returncode == 1
    assert result.stderr.decode() == f"{name}: erro ao escrever na saida padrao: Resource temporarily unavailable\n"


# Unread input is back in the file before the output is written: a program
# killed by a signal in its write has lost nothing for the next reader of the file.

# Far more than one 64 KiB block after the numbers that are read.
TAIL = b" " + b" ".join(str(n).encode() for n in range(1, 30001)) + b" "
KILLED_CASES = [(n, b"1 2 3 4 5") for n in NUMBER_PROGRAMS] + [("exercicio2", b"4")]


def run_killed(programs, folder, name, used, stdout, **options):
    """The run on used followed by TAIL, from a file, and what the next reader of the file gets."""
    path = os.path.join(folder, "input")
    with open(path, "wb") as f:
        f.write(used + TAIL)
    with open(path, "rb") as given:
        result = subprocess.run([programs.path(name)], stdin=given, stdout=stdout, stderr=subprocess.PIPE, env=ENV,
                                timeout=BOUND, check=False, **options)
        return result, given.read()  # the next reader, from the offset it shares with the program


@pytest.mark.parametrize("name, used", KILLED_CASES)
def test_killed_by_sigpipe(programs, tmp_path, name, used):
    reading, writing = os.pipe()
    os.close(reading)  # the reader gone before the program writes
    try:
        result, rest = run_killed(programs, tmp_path, name, used, writing)
    finally:
        os.close(writing)
    assert result.returncode == -signal.SIGPIPE
    assert rest == TAIL


@pytest.mark.parametrize("name, used", KILLED_CASES)
def test_killed_by_sigxfsz(programs, tmp_path, name, used):
    def no_file_size():
        resource.setrlimit(resource.RLIMIT_FSIZE, (0, 0))

    with open(tmp_path / "output", "wb") as output:
        result, rest = run_killed(programs, tmp_path, name, used, output, preexec_fn=no_file_size)
    assert result.returncode == -signal.SIGXFSZ
    assert rest == TAIL


# Standard output is closed at the end: a close that fails is a write failure
# with its reason; a standard output closed from the start is said once, by
# its first write, and a run that writes nothing then has nothing to report.


@pytest.mark.parametrize("name, given", [(n, b"25 3 20 -4 100\n") for n in NUMBER_PROGRAMS]
                         + [("exercicio2", b"4\n"), ("exercicio2", b"1\n")])
def test_a_failed_close_is_a_write_failure(programs, faults_library, tmp_path, name, given):
    env = dict(ENV, LD_PRELOAD=faults_library, EXERCICIOS_STDOUT_CLOSE_ERRNO=str(errno.EIO),
               ASAN_OPTIONS="verify_asan_link_order=0")  # a sanitizer runtime would insist on coming first
    result = subprocess.run([programs.path(name)], input=given, capture_output=True, cwd=tmp_path, env=env,
                            timeout=BOUND, check=False)
    assert (result.returncode, result.stderr.decode()) == (1, f"{name}: erro ao escrever na saida padrao: Input/output error\n")
    assert (len(result.stdout) > 0) == (given != b"1\n")  # written whole before the close


@pytest.mark.parametrize("name, given, status, error", [
    *[(n, b"25 3 20 -4 100\n", 1, f"{n}: erro ao escrever na saida padrao: Bad file descriptor\n")
      for n in NUMBER_PROGRAMS],
    ("exercicio2", b"4\n", 1, "exercicio2: erro ao escrever na saida padrao: Bad file descriptor\n"),
    ("exercicio2", b"1\n", 0, ""),
])
def test_closed_standard_output(programs, tmp_path, name, given, status, error):
    result = subprocess.run(["/bin/sh", "-c", f'exec "{programs.path(name)}" >&-'], input=given,
                            stderr=subprocess.PIPE, cwd=tmp_path, env=ENV, timeout=BOUND, check=False)
    assert (result.returncode, result.stderr.decode()) == (status, error)
