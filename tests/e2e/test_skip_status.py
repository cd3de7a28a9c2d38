"""The suite's skips as CTest counts them: the exit status that conftest.py
gives a run that ran nothing, on small fixture files, whatever pytest's
options, and through add_pytest (add_pytest.cmake) in a CTest project of
its own, where the system-call test skips as tracing is refused and CTest
says Skipped and exits 0.

    pytest tests/e2e/test_skip_status.py --programs FOLDER --leg LEG --cmake PATH
"""

import os
import re
import shutil
import stat
import sys

import pytest

from conftest import ALL_SKIPPED as SKIP_RETURN_CODE
from support import clean_environment, run

HERE = os.path.dirname(os.path.abspath(__file__))
# pytest's options and plugins from the caller's environment stay out.
ENV = {name: value for name, value in clean_environment().items() if not name.startswith("PYTEST_")}

SKIPS = """
import pytest


def test_skips():
    pytest.skip("not here")


@pytest.mark.skipif(True, reason="nor here")
def test_skipped_by_its_mark():
    pass
"""
PASSES = "\n\ndef test_passes():\n    pass\n"
NOT_FOR_NATIVE = """
import pytest


@pytest.mark.needs("windows")
def test_for_windows():
    pass
"""
FIXTURE_FILES = [
    ("every test skipped", SKIPS, [], SKIP_RETURN_CODE),
    ("every test skipped, under -q", SKIPS, ["-q"], SKIP_RETURN_CODE),
    ("the module skipped whole", 'import pytest\n\npytest.skip("not here", allow_module_level=True)\n\n\n'
     "def test_never_collected():\n    pass\n", [], SKIP_RETURN_CODE),
    ("one passed, the others skipped", SKIPS + "\n\ndef test_passes():\n    pass\n", [], 0),
    ("one failed, the others skipped", SKIPS + "\n\ndef test_fails():\n    assert False\n", ["-q"], 1),
    ("a fixture's error, the others skipped", SKIPS + "\n\n@pytest.fixture\ndef broken():\n    raise OSError\n\n\n"
     "def test_errs(broken):\n    pass\n", [], 1),
    ("one failed as expected, the others skipped", SKIPS + '\n\n@pytest.mark.xfail(reason="known")\n'
     "def test_fails_as_expected():\n    assert False\n", [], 0),
    ("nothing picked by -k", SKIPS, ["-k", "nothing_of_that_name"], 5),
    ("nothing for the leg", NOT_FOR_NATIVE, ["--leg", "native"], SKIP_RETURN_CODE),
    ("nothing for the leg, the others skipped", NOT_FOR_NATIVE + SKIPS.replace("import pytest\n", ""),
     ["--leg", "native"], SKIP_RETURN_CODE),
    ("one passed, the others not for the leg", NOT_FOR_NATIVE + PASSES, ["--leg", "native"], 0),
    ("-k picked only what is not for the leg", NOT_FOR_NATIVE + PASSES, ["--leg", "native", "-k", "windows"],
     SKIP_RETURN_CODE),
]

# What strace says, and its exit status, where the kernel refuses it the
# tracing of its child (seccomp, Yama's ptrace_scope 3).
REFUSED = "ptrace(PTRACE_TRACEME, ...): Operation not permitted"
STAND_IN_STRACE = f"#!/bin/sh\necho 'strace: {REFUSED}' >&2\nexit 1\n"


@pytest.mark.parametrize("content, options, status", [run[1:] for run in FIXTURE_FILES],
                         ids=[run[0] for run in FIXTURE_FILES])
def test_the_exit_status_says_whether_any_test_ran(tmp_path, content, options, status):
    for name in ("conftest.py", "legs.py", "support.py", "../pytest.ini"):
        shutil.copy(os.path.join(HERE, name), tmp_path)
    (tmp_path / "test_fixture.py").write_text(content, encoding="utf-8")
    result = run([sys.executable, "-B", "-m", "pytest", "test_fixture.py", *options], cwd=tmp_path, text=True,
                 env=ENV)
    assert result.returncode == status, result.stdout + result.stderr


@pytest.fixture
def path_refusing_tracing(tmp_path):
    """PATH with a stand-in strace first, which fails as a refused PTRACE_TRACEME does."""
    folder = tmp_path / "bin"
    folder.mkdir()
    (folder / "strace").write_text(STAND_IN_STRACE, encoding="utf-8")
    (folder / "strace").chmod(stat.S_IRWXU)
    return os.pathsep.join([str(folder), ENV.get("PATH", os.defpath)])


@pytest.mark.needs("direct", "own-calls")  # test_system_calls.py's
def test_refused_tracing_skips_every_system_call_test(leg_options, path_refusing_tracing, tmp_path):
    result = run([sys.executable, "-B", "-m", "pytest", os.path.join(HERE, "test_system_calls.py"), *leg_options],
                 cwd=tmp_path, text=True, env=dict(ENV, PATH=path_refusing_tracing))
    assert result.returncode == SKIP_RETURN_CODE, result.stdout + result.stderr
    skips = [line for line in result.stdout.splitlines() if line.startswith("SKIPPED")]
    assert skips and all("tracing is refused here" in line and REFUSED in line for line in skips), result.stdout


@pytest.mark.needs("direct", "own-calls", "helpers")
@pytest.mark.parametrize("options", [[], ["-q"]], ids=["pytest's options", "-q"])
def test_ctest_counts_refused_tracing_as_skipped(leg_options, cmake, path_refusing_tracing, tmp_path, options):
    """The system-call test registered by add_pytest, in a CTest project of its own."""
    project = tmp_path / "project"
    project.mkdir()
    (project / "CMakeLists.txt").write_text(f"""cmake_minimum_required(VERSION 3.25)
project(skips NONE)
enable_testing()
include("{HERE}/add_pytest.cmake")
add_pytest(e2e.system_calls test_system_calls.py ARGS {" ".join(f'"{o}"' for o in leg_options + options)})
""", encoding="utf-8")
    build = tmp_path / "build"
    run([cmake, "-S", project, "-B", build, f"-DPython3_EXECUTABLE={sys.executable}"], env=ENV, check=True)
    result = run([os.path.join(os.path.dirname(cmake), "ctest"), "--test-dir", build], text=True,
                 env=dict(ENV, PATH=path_refusing_tracing))
    assert result.returncode == 0, result.stdout + result.stderr
    assert re.search(r"^\s*1 - e2e\.system_calls \(Skipped\)$", result.stdout, re.M), result.stdout
