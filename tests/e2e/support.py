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
