"""What the end-to-end tests share: the built programs, and an environment
that the caller's locale does not reach."""

import os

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
