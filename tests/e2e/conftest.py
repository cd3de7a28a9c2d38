"""The end-to-end tests' options and fixtures, and their exit status.

    pytest tests/e2e --programs FOLDER --leg LEG [--program-names NAME,...] [--run-with PREFIX]
                     [--faults-library PATH] [--stand-in-opener PATH] [--console-launcher PATH] [--objdump PATH]
                     [--cmake PATH]

CTest runs each file so (tests/CMakeLists.txt), with the options of its leg;
the cross legs give the emulator as the prefix: --run-with wine,
--run-with "qemu-aarch64-static -U LD_PRELOAD". What each leg runs is
legs.py's to say. A test takes a helper's path from its fixture, which fails
where the leg has the helper but the option is missing.

The exit status: a run that ran no test, but skipped some or had nothing for
its leg (legs.py), exits with 77 (ALL_SKIPPED) where pytest says 0 or 5.
CTest takes 77 for a skip (SKIP_RETURN_CODE, add_pytest.cmake), and so does
autopkgtest for a skippable test (debian/tests/control); a run that -k or -m
left empty keeps pytest's 5, a failure. test_skip_status.py holds the rule.
"""

import collections
import os
import shlex
import sys

import pytest

import legs
import support
from support import Programs


def pytest_addoption(parser):
    group = parser.getgroup("exercicios", "the programs under test")
    group.addoption("--programs", metavar="FOLDER", help="the folder of the built programs (/usr/bin when installed)")
    group.addoption("--leg", choices=sorted(legs.LEGS),
                    help="the leg: the build, and how this machine runs its programs (legs.py)")
    group.addoption("--program-names", metavar="NAME,...",
                    help="the programs, as CMake's list gives them (default: the list in the source tree's "
                         "CMakeLists.txt)")
    group.addoption("--run-with", metavar="PREFIX", default="",
                    help="the command that starts each program, its path appended: an emulator and its arguments, "
                         "such as wine or 'qemu-aarch64-static -U LD_PRELOAD' (default: none, run directly)")
    group.addoption("--case", action="append", metavar="ID",
                    help="only the case of the table (test_cases.py) whose id is ID, 'PROGRAM: TITLE' or 'PROGRAM: "
                         "TITLE, under SURROUNDING'; again for more (-k takes words, not a title)")
    group.addoption("--faults-library", metavar="PATH",
                    help="the preloaded library of standard output faults (stdout_faults.cpp)")
    group.addoption("--stand-in-opener", metavar="PATH",
                    help="the stand-in for the address opener (stand_in_opener.cpp)")
    group.addoption("--console-launcher", metavar="PATH",
                    help="the Windows program that starts another on its console (console_launcher.cpp)")
    group.addoption("--objdump", metavar="PATH", help="objdump for the Windows programs' headers")
    group.addoption("--cmake", metavar="PATH", help="cmake, with ctest beside it, for the tests of the suite's skips")


def given(request, option, need):
    """The value of a path option, absolute. A test that takes it needs what gives it (legs.py), and fails
    without it: the leg was given too little."""
    value = request.config.getoption(option)
    if value is None:
        pytest.fail(f"needs {need} (--{option.replace('_', '-')}), which the {request.config.getoption('leg')} leg "
                    "has", pytrace=False)
    return os.path.abspath(value) if os.path.exists(value) else value


def can(config):
    """What the run's leg can do (legs.py)."""
    if config.getoption("leg") is None:
        raise pytest.UsageError(f"--leg LEG names the leg of the programs under test: {', '.join(legs.LEGS)}")
    return legs.LEGS[config.getoption("leg")]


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
                    "windows" in can(config))


@pytest.fixture(scope="session")
def leg_options(request):
    """The options that name the programs and the leg, for a pytest run that a test starts itself."""
    config = request.config
    return [f"--programs={os.path.abspath(config.getoption('programs'))}", f"--leg={config.getoption('leg')}",
            f"--program-names={','.join(program_names_of(config))}", f"--run-with={config.getoption('run_with')}"]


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
    library = given(request, "faults_library", "the preloaded fault library")
    probe = support.run([sys.executable, "-c", "import os; os.write(1, b'12345678')"],
                        env=dict(os.environ, LD_PRELOAD=library, EXERCICIOS_STDOUT_WRITE_MAX="7"))
    if probe.stdout != b"1234567":
        pytest.fail(f"{library}, preloaded, does not shorten writes: {probe.stderr!r}", pytrace=False)
    return library


@pytest.hookimpl(hookwrapper=True)
def pytest_pycollect_makeitem(collector, name, obj):
    """A module's tests are of its class Item, where it has one (test_cases.py's, reported at its table's
    rows)."""
    outcome = yield
    item = getattr(collector.obj, "Item", None) if isinstance(collector, pytest.Module) else None
    found = outcome.get_result()
    if item is not None and isinstance(found, list) and all(type(f) is pytest.Function for f in found):
        outcome.force_result([item.from_parent(collector, name=f.name, callspec=f.callspec, callobj=obj,
                                               fixtureinfo=f._fixtureinfo, keywords={f.callspec.id: True},
                                               originalname=f.originalname) for f in found])


@pytest.fixture(scope="session")
def mount_namespace(tmp_path_factory):
    """support.mount_namespace's commands; the test skips with the reason where there are none."""
    namespace, reason = support.mount_namespace(str(tmp_path_factory.mktemp("mount")))
    if namespace is None:
        pytest.skip(reason)
    return namespace


@pytest.fixture(scope="session")
def proc_namespace():
    """support.proc_namespace's commands, for support.over_proc; the test skips with the reason where
    there are none. (A chroot's root may be no mount point, where mount_namespace's folder cannot be
    mounted on privately, while its /proc can.)"""
    namespace, reason = support.proc_namespace()
    if namespace is None:
        pytest.skip(reason)
    return namespace


# The tests that are not this leg's, by what they need (legs.py).
NOT_HERE = pytest.StashKey[collections.Counter]()


def case_of(item):
    """The id of the case of the table that item runs, or None."""
    callspec = getattr(item, "callspec", None)
    return callspec.id if callspec is not None and "case" in callspec.params else None


def pick_cases(config, items):
    """--case: only the cases of the table named, each of which must be there."""
    wanted = set(config.getoption("case") or ())
    if not wanted:
        return
    missing = wanted - {case_of(item) for item in items}
    if missing:
        raise pytest.UsageError(f"--case: no case of the table collected here is {sorted(missing)}")
    others = [item for item in items if case_of(item) not in wanted]
    if others:
        config.hook.pytest_deselected(items=others)
        items[:] = [item for item in items if case_of(item) in wanted]


@pytest.hookimpl(trylast=True)  # after -k and -m: what they kept
def pytest_collection_modifyitems(config, items):
    pick_cases(config, items)
    if any(legs.needed(item) for item in items):
        can(config)  # the leg must be named
    try:
        config.stash[NOT_HERE] = legs.deselect(config, items) if config.getoption("leg") else collections.Counter()
    except ValueError as error:
        raise pytest.UsageError(str(error)) from None


def pytest_terminal_summary(terminalreporter, config):
    for line in legs.summary(config, config.stash.get(NOT_HERE, {})):
        terminalreporter.write_line(line)


# The exit status of a run that ran no test but skipped some, or had nothing
# for its leg (above).
ALL_SKIPPED = 77


class SkipStatus:
    """Counts the tests that skipped and those that ran, and gives a run that only skipped ALL_SKIPPED."""

    def __init__(self, config):
        self.config = config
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
        not_here = sum(self.config.stash.get(NOT_HERE, {}).values())
        if exitstatus in (pytest.ExitCode.OK, pytest.ExitCode.NO_TESTS_COLLECTED) and (self.skipped or not_here) \
                and not self.ran:
            session.exitstatus = ALL_SKIPPED


def pytest_configure(config):
    config.pluginmanager.register(SkipStatus(config), "exercicios-skip-status")
    config.addinivalue_line("markers", "needs(capability, ...): what the test needs of its leg (legs.py)")
    # -m PROGRAM picks a program's cases of the table. (Copies of this file
    # that test the suite itself run without a source tree, and need no marks.)
    if config.getoption("program_names") is not None or os.path.exists(support.SOURCE_LIST):
        for name in program_names_of(config):
            config.addinivalue_line("markers", f"{name}: a case of the case table for {name}")
