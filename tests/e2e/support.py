"""What the end-to-end tests share: the list and the paths of the programs,
an environment that the caller's locale does not reach, how long a test
waits, a run with its bound, a mount namespace of a test's own, and a /proc
that is not procfs."""

import os
import re
import shutil
import subprocess

import pytest

# How long the tests wait for what they started, one bound for each kind of
# wait, far beyond what a busy machine takes (pytest.ini bounds a whole
# test): a run of a program, or of a tool (strace, localedef, wine's cmd,
# pytest), from its start to its end;
RUN_SECONDS = 60
# and a program's answer once its input is there, or its end once it has
# nothing left to wait for, while its input stays open.
ANSWER_SECONDS = 20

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


def run(command, **options):
    """subprocess.run of command, which must end within RUN_SECONDS; its exit status is the caller's to
    check (unless check=True). Its output is captured unless options say where it goes, and its
    environment is clean_environment() unless options give one."""
    options.setdefault("env", clean_environment())
    options.setdefault("check", False)
    if not {"stdout", "stderr", "capture_output"} & options.keys():
        options["capture_output"] = True
    return subprocess.run(command, timeout=RUN_SECONDS, **options)


def said(result):
    """What a finished run said, on one line: its standard error, or else its exit status."""
    err = result.stderr.decode(errors="replace") if isinstance(result.stderr, bytes) else result.stderr or ""
    return "; ".join(err.split("\n")).strip("; ") or f"exit status {result.returncode}"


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


def namespace_commands():
    """The commands under which a command runs in a mount namespace of its own, where it may mount: outer,
    which enters it (as root, a mount namespace; otherwise also a user namespace, in which the caller is
    root), and inner, which then runs the command as its caller again. The mounts keep their propagation
    there: a command run in it starts with PRIVATE_MOUNT_POINT for the folder it mounts on. None where a
    tool is missing, with the reason."""
    for tool, package in (("unshare", "util-linux"), ("mount", "mount"), ("findmnt", "util-linux")):
        if shutil.which(tool) is None:
            return None, f"needs {tool} (Debian: {package})"
    if os.geteuid() == 0:
        return {"outer": ["unshare", "-m", "--propagation", "unchanged"], "inner": []}, None
    return {"outer": ["unshare", "-rm", "--propagation", "unchanged"],
            "inner": ["unshare", "-U", f"--map-user={os.geteuid()}", f"--map-group={os.getegid()}"]}, None


def mount_namespace(folder):
    """(namespace_commands(), None), tried once with a small tmpfs mounted on folder; (None, the reason)
    where this machine gives none: a chroot or a container may refuse user namespaces, a container without
    CAP_SYS_ADMIN mount namespaces, a chroot whose root is no mount point a private mount on it."""
    namespace, reason = namespace_commands()
    if namespace is None:
        return None, reason
    mount_then_run = PRIVATE_MOUNT_POINT + 'mount -t tmpfs -o size=4k tmpfs "$1" && shift && exec "$@"'
    probe = run(namespace["outer"] + ["sh", "-c", mount_then_run, "sh", folder] + namespace["inner"] + ["true"],
                text=True)
    if probe.returncode != 0:
        return None, (f"cannot mount a file system of its own here ({' '.join(namespace['outer'])}): "
                      f"{said(probe)}")
    return namespace, None


def proc_namespace():
    """(namespace_commands(), None) where over_proc's command can run, tried once; (None, the reason) where
    it cannot; ({}, None) where there is no /proc at all, and so nothing to mount over."""
    if not os.path.exists("/proc/self/fd"):
        return {}, None
    namespace, reason = namespace_commands()
    if namespace is None:
        return None, f"no /proc: {reason}"
    probe = run(over_proc(namespace) + ["true"], text=True)
    if probe.returncode == 125:  # mounted, and still there: the mount itself is wrong, which no machine excuses
        raise AssertionError(f"over_proc's mount leaves /proc in place: {said(probe)}")
    if probe.returncode != 0:
        return None, f"no /proc: cannot mount over it here ({' '.join(namespace['outer'])}): {said(probe)}"
    return namespace, None


def over_proc(namespace, folder=None, descriptors_only=False):
    """The command under which /proc is not procfs, in the mount namespace of namespace's outer command
    (proc_namespace's), as in a chroot or a container that has none, the command run as root there (a
    user namespace's map is written through /proc): an empty tmpfs, or folder bound over it; with
    descriptors_only, folder bound over the command's own /proc/PID/fd alone, in a /proc that is procfs
    (the command is exec'd, so the program keeps that PID). Nothing where there is no /proc at all:
    every run is without it. A run where /proc is still there fails (exit status 125, and says so)."""
    if not os.path.exists("/proc/self/fd"):
        if descriptors_only:
            pytest.skip("a false /proc/self/fd: needs procfs at /proc, and there is none here")
        return []
    if descriptors_only:
        mount, target, gone = 'mount --bind "$0" /proc/$$/fd', "/proc/self/fd", "/proc/self/fd/0"
    elif folder is not None:
        mount, target, gone = 'mount --bind "$0" /proc', "/proc", "/proc/self/status"
    else:
        mount, target, gone = "mount -t tmpfs tmpfs /proc", "/proc", "/proc/self/status"
    script = (PRIVATE_MOUNT_POINT + mount + f' && shift && ! test -e {gone} && exec "$@"\n'
              'echo "/proc is still there" >&2; exit 125')
    return namespace["outer"] + ["sh", "-c", script, str(folder) if folder is not None else "sh", target]
