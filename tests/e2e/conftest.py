"""The end-to-end tests' options and fixtures.

    pytest tests/e2e --programs FOLDER [--program-names NAME,...] [--run-with PREFIX] [--windows] [--sanitized]
                     [--faults-library PATH] [--stand-in-opener PATH] [--console-launcher PATH] [--objdump PATH]
                     [--cmake PATH]

CTest runs each file so (tests/CMakeLists.txt); the cross legs give the
emulator as the prefix: --run-with wine, --run-with "qemu-aarch64-static -U LD_PRELOAD".
Tests that need what was not given are skipped, and say what they need. A
run whose every test skipped exits with ALL_SKIPPED, which CTest takes for a
skip (SKIP_RETURN_CODE in add_pytest.cmake).
"""

import collections
import os
import shlex
import subprocess
import sys

import pytest

import support
from support import Programs


def pytest_addoption(parser):
    group = parser.getgroup("exercicios", "the programs under test")
    group.addoption("--programs", metavar="FOLDER", help="the folder of the built programs (/usr/bin when installed)")
    group.addoption("--program-names", metavar="NAME,...",
                    help="the programs, as CMake's list gives them (default: the list in the source tree's "
                         "CMakeLists.txt)")
    group.addoption("--run-with", metavar="PREFIX", default="",
                    help="the command that starts each program, its path appended: an emulator and its arguments, "
                         "such as wine or 'qemu-aarch64-static -U LD_PRELOAD' (default: none, run directly)")
    group.addoption("--windows", action="store_true",
                    help="Windows programs: .exe files, text-mode line ends, the case table's windows lines")
    group.addoption("--sanitized", action="store_true", help="programs built with the sanitizers")
    group.addoption("--faults-library", metavar="PATH",
                    help="the preloaded library of standard output faults (stdout_faults.cpp)")
    group.addoption("--stand-in-opener", metavar="PATH",
                    help="the stand-in for the address opener (stand_in_opener.cpp)")
    group.addoption("--console-launcher", metavar="PATH",
                    help="the Windows program that starts another on its console (console_launcher.cpp)")
    group.addoption("--objdump", metavar="PATH", help="objdump for the Windows programs' headers")
    group.addoption("--cmake", metavar="PATH", help="cmake, with ctest beside it, for the tests of the suite's skips")


def given(request, option, need):
    """The value of a path option, absolute; the test is skipped, saying what it needs, without it."""
    value = request.config.getoption(option)
    if value is None:
        pytest.skip(f"needs {need} (--{option.replace('_', '-')})")
    return os.path.abspath(value) if os.path.exists(value) else value


def program_names_of(config):
    """The names of the programs under test, in the list's order (support.program_names)."""
    try:
        return support.program_names(config.getoption("program_names"))
    except ValueError as error:
        raise pytest.UsageError(str(error)) from None


@pytest.fixture(scope="session")
def program_names(request):
    """The names of the programs under test, in the list's order."""
    return program_names_of(request.config)


def pytest_generate_tests(metafunc):
    """A test that takes a program argument runs for each program of the list."""
    if "program" in metafunc.fixturenames:
        metafunc.parametrize("program", program_names_of(metafunc.config))


@pytest.fixture(scope="session")
def programs(request):
    config = request.config
    if config.getoption("programs") is None:
        pytest.fail("--programs FOLDER names the folder of the programs under test", pytrace=False)
    return Programs(config.getoption("programs"), shlex.split(config.getoption("run_with")),
                    config.getoption("windows"))


@pytest.fixture(scope="session")
def runs_directly(request):
    """For the tests that start the programs themselves (on a pseudo-terminal, under strace)."""
    if request.config.getoption("run_with") or request.config.getoption("windows"):
        pytest.skip("starts the programs itself: needs programs this machine runs without an emulator")


@pytest.fixture(scope="session")
def under_wine(request):
    if not (request.config.getoption("windows") and request.config.getoption("run_with")):
        pytest.skip("needs the Windows programs and wine (--windows --run-with wine)")


@pytest.fixture(scope="session")
def stand_in_opener(request):
    return given(request, "stand_in_opener", "the stand-in opener")


@pytest.fixture(scope="session")
def console_launcher(request):
    return given(request, "console_launcher", "the console launcher")


@pytest.fixture(scope="session")
def objdump(request):
    return given(request, "objdump", "objdump for Windows programs")


@pytest.fixture(scope="session")
def cmake(request):
    return given(request, "cmake", "cmake and ctest")


@pytest.fixture(scope="session")
def faults_library(request):
    """The fault library's path, once it is seen to shorten a write to standard output."""
    library = given(request, "faults_library", "the preloaded fault library of a native Linux build")
    probe = subprocess.run([sys.executable, "-c", "import os; os.write(1, b'12345678')"],
                           env=dict(os.environ, LD_PRELOAD=library, EXERCICIOS_STDOUT_WRITE_MAX="7"),
                           capture_output=True, check=False)
    if probe.stdout != b"1234567":
        pytest.fail(f"{library}, preloaded, does not shorten writes: {probe.stderr!r}", pytrace=False)
    return library


# Cases that are not this leg's (for another platform, or needing what the
# leg by its nature cannot give, such as a native run) are deselected, not
# skipped: the skipped ones are those that another machine of this kind
# would run, each with its reason. The summary counts both.
NOT_HERE = pytest.StashKey[collections.Counter]()


@pytest.hookimpl(trylast=True)  # after -k and -m: what they kept
def pytest_collection_modifyitems(config, items):
    kept, elsewhere = [], []
    reasons = collections.Counter()
    for item in items:
        mark = item.get_closest_marker("elsewhere")
        if mark is None:
            kept.append(item)
        else:
            elsewhere.append(item)
            reasons[mark.kwargs["reason"]] += 1
    if elsewhere:
        config.hook.pytest_deselected(items=elsewhere)
        items[:] = kept
    config.stash[NOT_HERE] = reasons


def pytest_terminal_summary(terminalreporter, config):
    for reason, count in sorted(config.stash.get(NOT_HERE, {}).items()):
        terminalreporter.write_line(f"not for this leg, deselected: {count} ({reason})")


# The exit status of a run that skipped every test it had and ran none:
# CTest's SKIP_RETURN_CODE (add_pytest.cmake), and autopkgtest's for a
# skippable test (debian/tests/control). pytest itself says 0 then, as for a run that passed.
ALL_SKIPPED = 77


class SkipStatus:
    """Counts the tests that skipped and those that ran, and gives a run that only skipped ALL_SKIPPED."""

    def __init__(self):
        self.skipped = self.ran = 0

    def pytest_collectreport(self, report):
        if report.skipped:  # a whole module skipped as it was collected
            self.skipped += 1

    def pytest_runtest_logreport(self, report):
        if report.skipped and not hasattr(report, "wasxfail"):
            self.skipped += 1
        elif report.when == "call" or report.failed:
            self.ran += 1  # passed, failed, or failed as expected

    @pytest.hookimpl(trylast=True)
    def pytest_sessionfinish(self, session, exitstatus):
        if exitstatus in (pytest.ExitCode.OK, pytest.ExitCode.NO_TESTS_COLLECTED) and self.skipped and not self.ran:
            session.exitstatus = ALL_SKIPPED


def pytest_configure(config):
    config.pluginmanager.register(SkipStatus(), "exercicios-skip-status")
    # -m PROGRAM picks a program's cases of the table. (Copies of this file
    # that test the suite itself run without a source tree, and need no marks.)
    if config.getoption("program_names") is not None or os.path.exists(support.SOURCE_LIST):
        for name in program_names_of(config):
            config.addinivalue_line("markers", f"{name}: a case of the case table for {name}")
