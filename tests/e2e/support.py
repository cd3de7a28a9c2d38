"""What the end-to-end tests share: the built programs, an environment that
the caller's locale does not reach, and a /proc that is not procfs."""

import os
import shutil
import subprocess

import pytest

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


def over_proc(config, folder=None, bound=20, descriptors_only=False):
    """The command under which /proc is not procfs, in a mount namespace of its own (as root; otherwise
    of a user namespace of its own too), as in a chroot or a container that has none: an empty tmpfs,
    or folder bound over it; with descriptors_only, folder bound over the command's own /proc/PID/fd
    alone, in a /proc that is procfs (the command is exec'd, so the program keeps that PID). Skips with
    the reason where no such namespace can be had, and without procfs for programs built with the
    sanitizers, whose runtimes read /proc as the program starts."""
    if config.getoption("sanitized") and not descriptors_only:
        pytest.skip("no /proc: the sanitizers' runtimes read /proc as the program starts")
    if shutil.which("unshare") is None:
        pytest.skip("no /proc: needs unshare (Debian: util-linux)")
    if descriptors_only:
        mount, gone = 'mount --bind "$0" /proc/$$/fd', "/proc/self/fd/0"
    elif folder is not None:
        mount, gone = 'mount --bind "$0" /proc', "/proc/self/status"
    else:
        mount, gone = "mount -t tmpfs tmpfs /proc", "/proc/self/status"
    prefix = (["unshare", "-m"] if os.geteuid() == 0 else ["unshare", "-rm"]) + [
        "sh", "-c", mount + ' && exec "$@"', str(folder) if folder is not None else "sh"]
    probe = subprocess.run(prefix + ["sh", "-c", f"! test -e {gone}"], capture_output=True, text=True,
                           timeout=bound, check=False)
    if probe.returncode != 0:
        said = "; ".join(probe.stderr.split("\n")).strip("; ") or f"exit status {probe.returncode}"
        pytest.skip(f"no /proc: no mount namespace of its own here ({' '.join(prefix[:2])}): {said}")
    return prefix
