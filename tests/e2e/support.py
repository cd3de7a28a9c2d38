"""What the end-to-end tests share: the built programs, and an environment
that the caller's locale does not reach."""

import os
import re

# The one list of programs is CMakeLists.txt's set(programs ...): CMake hands
# it to the tests it registers (--program-names), and a run without a build,
# such as the installed package's, reads it there.
SOURCE_LIST = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                           "CMakeLists.txt")
LOCALE_VARIABLES = ("LANG", "LANGUAGE", "LOCPATH")


def clean_environment(variables=None):
    """This process's environment without any locale variable (LANG, LANGUAGE, LOCPATH, LC_*), plus
    variables (by default LC_ALL=C)."""
    env = {k: v for k, v in os.environ.items() if k not in LOCALE_VARIABLES and not k.startswith("LC_")}
    env.update({"LC_ALL": "C"} if variables is None else variables)
    return env


class Programs:
    """The built programs in folder, started through the command prefix run_with (an emulator and its
    arguments, or nothing); Windows programs have the .exe suffix."""

    def __init__(self, folder, run_with, windows):
        self.folder = os.path.abspath(folder)
        # Each run may have a working directory of its own: no relative paths.
        self.run_with = [os.path.abspath(w) if os.sep in w and os.path.exists(w) else w for w in run_with]
        self.windows = windows

    def path(self, name):
        return os.path.join(self.folder, name + (".exe" if self.windows else ""))

    def command(self, name):
        return self.run_with + [self.path(name)]


def program_names(given=None):
    """The programs under test: given (comma-separated, as CMake's list gives them), or else the list of
    the source tree's CMakeLists.txt; ValueError where that has not one."""
    if given is not None:
        return [name for name in given.split(",") if name]
    with open(SOURCE_LIST, encoding="utf-8") as f:
        lists = re.findall(r"^set\(programs\s+([^)]*)\)", f.read(), re.M)
    if len(lists) != 1:
        raise ValueError(f"{SOURCE_LIST}: {len(lists)} set(programs ...) lines, not one: give --program-names")
    return lists[0].split()
