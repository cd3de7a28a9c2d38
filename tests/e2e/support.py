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


# What a command run in a mount namespace of its own (mount_namespace, below) does before it mounts
# anything on "$1": makes the mount that holds "$1" private in that namespace, so that nothing
# mounted there reaches the host's. unshare -m's own way, every mount made private from the root
# down, fails where the root is not a mount point (a chroot); the mounts seen there can still be.
PRIVATE_MOUNT_POINT = """holder=$(findmnt -n -o TARGET -T "$1") || {
  echo "the root here is not a mount point (a chroot), and the folder to mount on is on it: the root's mount \
cannot be made private, so a mount there could reach the host's mount namespace" >&2
  exit 1
}
mount --make-private "$holder"
"""


def mount_namespace():
    """The command that runs what follows in a mount namespace of its own, in which the caller may
    mount: as root, a mount namespace; otherwise also a user namespace, in which the caller is root.
    The mounts keep their propagation there: the commands run in it start with PRIVATE_MOUNT_POINT."""
    user = [] if os.geteuid() == 0 else ["-r"]
    return ["unshare", "-m", *user, "--propagation", "unchanged"]


def over_proc(config, folder=None, bound=20, descriptors_only=False):
    """The command under which /proc is not procfs, in a mount namespace of its own (mount_namespace),
    as in a chroot or a container that has none: an empty tmpfs, or folder bound over it; with
    descriptors_only, folder bound over the command's own /proc/PID/fd alone, in a /proc that is procfs
    (the command is exec'd, so the program keeps that PID). Nothing where there is no /proc at all:
    every run is without it. Skips with the reason where no such namespace can be had, and without
    procfs for programs built with the sanitizers, whose runtimes read /proc as the program starts."""
    if config.getoption("sanitized") and not descriptors_only:
        pytest.skip("no /proc: the sanitizers' runtimes read /proc as the program starts")
    if not os.path.exists("/proc/self/fd"):
        if descriptors_only:
            pytest.skip("a false /proc/self/fd: needs procfs at /proc, and there is none here")
        return []
    if shutil.which("unshare") is None:
        pytest.skip("no /proc: needs unshare (Debian: util-linux)")
    if descriptors_only:
        mount, target, gone = 'mount --bind "$0" /proc/$$/fd', "/proc/self/fd", "/proc/self/fd/0"
    elif folder is not None:
        mount, target, gone = 'mount --bind "$0" /proc', "/proc", "/proc/self/status"
    else:
        mount, target, gone = "mount -t tmpfs tmpfs /proc", "/proc", "/proc/self/status"
    prefix = mount_namespace() + ["sh", "-c", PRIVATE_MOUNT_POINT + mount + ' && shift && exec "$@"',
                                  str(folder) if folder is not None else "sh", target]
    probe = subprocess.run(prefix + ["sh", "-c", f"! test -e {gone}"], capture_output=True, text=True,
                           timeout=bound, check=False)
    if probe.returncode != 0:
        said = "; ".join(probe.stderr.split("\n")).strip("; ") or f"exit status {probe.returncode}"
        pytest.skip(f"no /proc: cannot mount over it here ({' '.join(mount_namespace())}): {said}")
    return prefix
