"""pytest's -k picks cases of the table by their ids (test_cases.py): by
program and surrounding, and a single case.

    pytest tests/e2e/test_case_selection.py --programs FOLDER [the options of test_cases.py]
"""

import os
import subprocess
import sys
import xml.etree.ElementTree

import pytest

import test_cases

HERE = os.path.dirname(os.path.abspath(__file__))


def run_selected(request, tmp_path, expression):
    """The names of the case table's tests that pytest -k expression runs, in a pytest of its own with
    this run's options, each with its failures and skips."""
    config = request.config
    options = ["--programs", os.path.abspath(config.getoption("programs")), "--run-with", config.getoption("run_with")]
    options += [f"--{name.replace('_', '-')}" for name in ("windows", "sanitized") if config.getoption(name)]
    if config.getoption("faults_library"):
        options += ["--faults-library", os.path.abspath(config.getoption("faults_library"))]
    report = tmp_path / "report.xml"
    subprocess.run([sys.executable, "-B", "-m", "pytest", os.path.join(HERE, "test_cases.py"), "-k", expression,
                    f"--junitxml={report}", *options], cwd=tmp_path, capture_output=True, check=False)
    cases = xml.etree.ElementTree.parse(report).getroot().iter("testcase")
    return {case.get("name"): [outcome.tag for outcome in case] for case in cases}


def test_program_and_surrounding_pick_just_those_cases(request, tmp_path, programs):
    if programs.windows:
        pytest.skip("same-file runs on POSIX only")
    expected = {f"test_case[{test_cases.case_id(case)}]" for case in test_cases.parse(test_cases.TABLE)
                if case["program"] == "exercicio3" and (case["surrounding"] or ("",))[0] == "same-file"}
    assert expected, "no case of exercicio3 is run under same-file"
    assert run_selected(request, tmp_path, "exercicio3 and same-file") == {name: [] for name in expected}


def test_one_case_runs_alone(request, tmp_path, programs):
    assert run_selected(request, tmp_path, "exercicio3 and wraps and past and 2147483647") == {
        "test_case[exercicio3: the sum wraps past 2147483647]": []}  # no failure, no skip
