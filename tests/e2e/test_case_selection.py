"""pytest's -k picks cases of the table by their ids (test_cases.py): by
program and surrounding, and a single case; --case picks cases by their
whole ids. pytest --collect-only says what it picks, with this run's
options, and runs nothing.

    pytest tests/e2e/test_case_selection.py --programs FOLDER --leg LEG [the options of test_cases.py]
"""

import os
import sys

import pytest

import test_cases
from support import run

HERE = os.path.dirname(os.path.abspath(__file__))


def collect(leg_options, tmp_path, *options):
    """pytest --collect-only of the case table with this run's options and the options given."""
    command = [sys.executable, "-B", "-m", "pytest", os.path.join(HERE, "test_cases.py"), "--collect-only", "-q"]
    return run(command + [*options, *leg_options], cwd=tmp_path, text=True)


def selected(leg_options, tmp_path, *options):
    """The ids of the case table's tests that pytest picks with the options given (-k EXPRESSION, --case ID)."""
    listing = collect(leg_options, tmp_path, *options)
    assert listing.returncode == 0, listing.stdout + listing.stderr
    marker = "test_cases.py::test_case["  # after the file's path from the root folder, tests/
    return {line.partition(marker)[2][:-1] for line in listing.stdout.splitlines() if marker in line}


@pytest.mark.needs("posix")  # same-file
def test_program_and_surrounding_pick_just_those_cases(leg_options, tmp_path):
    expected = {test_cases.case_id(case) for case in test_cases.parse(test_cases.TABLE)
                if case.program == "exercicio3" and (case.surrounding or ("",))[0] == "same-file"}
    assert expected, "no case of exercicio3 is run under same-file"
    assert selected(leg_options, tmp_path, "-k", "exercicio3 and same-file") == expected


def test_one_case_is_picked_alone(leg_options, tmp_path):
    assert selected(leg_options, tmp_path, "-k", "exercicio3 and wraps and past and 2147483647") == {
        "exercicio3: the sum wraps past 2147483647"}


# --case takes a whole id, and picks that case without the surroundings whose ids go on from it.
@pytest.mark.parametrize("ids", [["exercicio1: the five values of the example"],
                                 ["exercicio1: the five values of the example, under file",
                                  "exercicio3: the sum wraps past 2147483647"]], ids=["one", "two"])
def test_case_picks_the_cases_named_alone(leg_options, tmp_path, ids):
    assert selected(leg_options, tmp_path, *[option for case in ids for option in ("--case", case)]) == set(ids)


def test_case_naming_no_case_is_an_error(leg_options, tmp_path):
    listing = collect(leg_options, tmp_path, "--case", "exercicio1: no such title")
    assert listing.returncode == 4, listing.stdout + listing.stderr  # pytest's usage error
    assert "no case of the table collected here is ['exercicio1: no such title']" in listing.stderr
