"""The Windows installer under wine where a copy is installed already, where one of its programs runs,
and for the current user alone: each test in a copy of a new prefix of its own, removed at its end.

    EXERCICIOS_PACKAGES=FOLDER EXERCICIOS_NEXT_PACKAGES=FOLDER EXERCICIOS_NEW_PREFIX=FOLDER \\
    EXERCICIOS_VERSION=X.Y.Z EXERCICIOS_NEXT_VERSION=X.Y.Z+1 \\
        pytest tests/e2e/test_windows_installer_scenarios.py --programs FOLDER --leg windows --run-with wine

EXERCICIOS_PACKAGES is the folder of cpack's installer and .zip,
EXERCICIOS_NEXT_PACKAGES that of an installer packed as the next version,
EXERCICIOS_NEXT_VERSION (tests/CMakeLists.txt's installer.package_next).
EXERCICIOS_NEW_PREFIX is a new prefix, which each test copies and leaves
as it was. The tests run wine without its trace and without
winemenubuilder (installer_support.Prefix), whatever the environment.
"""

import array
import fcntl
import os
import shutil
import termios
import time

import pytest

from installer_support import (MANUAL_ENTRY, UNINSTALL_ENTRY, UNINSTALL_KEY, UNINSTALLER, archive_files, folder_files,
                               needs, new_prefix, package_files, project_version, remove_prefix)
from support import RUN_SECONDS

pytestmark = pytest.mark.needs("windows")

ALL_USERS = "HKLM\\" + UNINSTALL_KEY
THIS_USER = "HKCU\\" + UNINSTALL_KEY
ALL_USERS_MENU = r"C:\ProgramData\Microsoft\Windows\Start Menu\Programs\exercicios"
USER_FILE = "notas.txt"  # a file of the user's own in the install folder


@pytest.fixture(scope="module")
def packages():
    """The installer and the .zip, and the next version's installer."""
    installer, archive = package_files(needs("EXERCICIOS_PACKAGES", "the folder of cpack's installer and .zip"))
    following, = package_files(needs("EXERCICIOS_NEXT_PACKAGES", "the folder of the next version's installer"),
                               (".exe",))
    return installer, archive, following


@pytest.fixture
def prefix(programs, tmp_path):
    """A copy of the new prefix, its server kept running; stopped and removed at the end."""
    made = new_prefix(needs("EXERCICIOS_NEW_PREFIX", "a new wine prefix to copy"), str(tmp_path / "prefix"),
                      programs.run_with)
    try:
        yield made
    finally:
        remove_prefix(made)


def install(prefix, installer, *options):
    result = prefix.run(installer, "/S", *options)
    assert result.returncode == 0, result.stderr


def expected_files(packages):
    """What an install holds: the .zip's files and the uninstaller."""
    return sorted(list(archive_files(packages[1])) + [UNINSTALLER])


def installed_files(prefix, key):
    return sorted(folder_files(prefix.unix(key["InstallLocation"])))


def entries(prefix, menu):
    folder = prefix.unix(menu)
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def expected_entries(programs):
    return sorted(f"{name}.lnk" for name in programs + [MANUAL_ENTRY, UNINSTALL_ENTRY])


def left(prefix, *kept):
    """The files and folders that are not the new prefix's, but the user's own (kept) and the
    uninstaller copy's in the temp folder; and the registry keys that are not its."""
    files, keys = prefix.before
    temp = prefix.relative(prefix.expand("%TEMP%")) + os.sep
    found = {name for name in prefix.files() - files if not name.startswith(temp)}
    return found - set(kept), prefix.registry_keys() - keys


def test_installed_again_and_upgraded_it_stays_in_its_folder_beside_the_users_file(prefix, packages, program_names):
    """Installed with /D into a folder that holds a file of the user's, then again without /D, as the next
    version: one copy, in that folder, one entry in Windows' list, of the new version; installed once more
    with /D into another folder: the first copy removed. Its uninstall leaves the user's file alone."""
    version = project_version()
    chosen, other = r"C:\Apps\exercicios", r"C:\Apps\other"
    os.makedirs(prefix.unix(chosen))
    with open(os.path.join(prefix.unix(chosen), USER_FILE), "wb") as f:
        f.write(b"the user's\r\n")
    install(prefix, packages[0], f"/D={chosen}")
    key = prefix.values(ALL_USERS)
    assert (key["InstallLocation"], key["DisplayVersion"]) == (chosen, version)
    size = sum(len(data) for name, data in folder_files(prefix.unix(chosen)).items() if name != USER_FILE)
    assert int(key["EstimatedSize"], 16) == (size + 1023) // 1024, "EstimatedSize is not the installed files' KiB"

    install(prefix, packages[2])
    key = prefix.values(ALL_USERS)
    assert (key["InstallLocation"], key["DisplayVersion"]) == (
        chosen, needs("EXERCICIOS_NEXT_VERSION", "the next version's number"))
    assert installed_files(prefix, key) == sorted(expected_files(packages) + [USER_FILE])
    assert not os.path.exists(prefix.unix(prefix.expand(r"%ProgramFiles%\exercicios"))), "a second copy"
    assert prefix.values(THIS_USER) is None
    assert entries(prefix, ALL_USERS_MENU) == expected_entries(program_names)

    install(prefix, packages[0], f"/D={other}")
    key = prefix.values(ALL_USERS)
    assert key["InstallLocation"] == other
    assert sorted(os.listdir(prefix.unix(chosen))) == [USER_FILE], "the first copy is still there"

    assert uninstall(prefix, key) == 0
    user_file = prefix.relative(rf"{chosen}\{USER_FILE}")
    assert left(prefix, user_file, prefix.relative(chosen), prefix.relative(r"C:\Apps")) == (set(), set())
    with open(prefix.unix(rf"{chosen}\{USER_FILE}"), "rb") as f:
        assert f.read() == b"the user's\r\n"


def wait_until_read(writer):
    """Until the program has read what was written to its input pipe: it is running, past its start."""
    unread = array.array("i", [0])
    deadline = time.monotonic() + RUN_SECONDS
    while time.monotonic() < deadline:
        fcntl.ioctl(writer, termios.FIONREAD, unread)
        if unread[0] == 0:
            return
        time.sleep(0.01)
    raise AssertionError(f"the program read nothing of its input within {RUN_SECONDS} s")


def run_batch(prefix, name, line):
    """A command line run from a batch file in the temp folder, whose command interpreter waits for the
    program it starts, as it is: the uninstaller's _?= takes the rest of its command line, quotes and all,
    so that a folder with spaces cannot be an argument of its own. Returns the exit status."""
    batch = rf"{prefix.expand('%TEMP%')}\{name}.bat"
    with open(prefix.unix(batch), "wb") as f:
        f.write(f"@{line}\r\n@exit /b %ERRORLEVEL%\r\n".encode())
    return prefix.run("cmd", "/c", batch).returncode


def uninstall_in_place(prefix, folder):
    """The silent uninstall run on its folder (_?=), as itself, which it then leaves: its exit status is the
    uninstall's."""
    return run_batch(prefix, "in-place", f'"{folder}\\{UNINSTALLER}" /S _?={folder}')


def uninstall(prefix, key):
    """The silent uninstall as the uninstaller does it when Windows' list starts it, from a copy of itself
    in the temp folder on the install folder, but waited for: its exit status, and the registry in its
    files. (test_windows_installer.py's uninstall is the list's own, which returns before the copy ends.)"""
    folder = key["InstallLocation"]
    copy = rf"{prefix.expand('%TEMP%')}\uninstaller-copy"
    os.makedirs(prefix.unix(copy))
    shutil.copy(prefix.unix(rf"{folder}\{UNINSTALLER}"), prefix.unix(copy))
    status = run_batch(prefix, "copy", f'"{copy}\\{UNINSTALLER}" /S _?={folder}')
    prefix.settle()
    return status


def test_a_running_program_stops_the_install_and_the_uninstall_which_keep_the_copy(prefix, packages, program_names):
    """With exercicio1 of the install running (waiting for its input), an install over it and its uninstall
    stop, exit status 2, the copy whole with its entries and its key, also after the next start of Windows;
    once it has ended, the uninstall leaves nothing."""
    install(prefix, packages[0])
    key = prefix.values(ALL_USERS)
    folder = key["InstallLocation"]
    reader, writer = os.pipe()
    try:
        program = prefix.start(rf"{folder}\bin\exercicio1.exe", stdin=reader)
        os.close(reader)
        reader = None
        os.write(writer, b"25 ")
        wait_until_read(writer)

        def whole():
            return (installed_files(prefix, key), entries(prefix, ALL_USERS_MENU), prefix.values(ALL_USERS))

        copy = (expected_files(packages), expected_entries(program_names), key)
        result = prefix.run(packages[0], "/S")
        assert (result.returncode, whole()) == (2, copy), "the install over a running program"
        assert (uninstall_in_place(prefix, folder), whole()) == (2, copy), "the uninstall with a program running"
        os.write(writer, b"3 20 -4 100\n")
        os.close(writer)
        writer = None
        out, _ = program.communicate(timeout=RUN_SECONDS)
        assert (program.returncode, out.count(b"\r\n")) == (0, 5)
    finally:
        for end in (reader, writer):
            if end is not None:
                os.close(end)
    prefix.restart()
    prefix.keep_running()
    assert whole() == copy, "after the next start"
    assert uninstall(prefix, key) == 0
    assert left(prefix) == (set(), set())


def test_for_the_current_user_alone_and_back_for_every_user_one_copy_at_a_time(prefix, packages, program_names):
    """Installed for every user, then with /S /CurrentUser: into the user's own programs folder, with the
    user's Start menu and the key under HKCU; nothing of it in Program Files, every user's Start menu or
    HKLM, where the first copy is removed. Installed again, it stays the user's; with /AllUsers, it is every
    user's again, and the user's copy is removed. The uninstall then leaves nothing."""
    install(prefix, packages[0])
    install(prefix, packages[0], "/CurrentUser")
    key = prefix.values(THIS_USER)
    assert key is not None, "no uninstall key under HKCU"
    folder = prefix.expand(r"%LOCALAPPDATA%\Programs\exercicios")
    assert key["InstallLocation"].lower() == folder.lower()
    assert installed_files(prefix, key) == expected_files(packages)
    menu = prefix.expand(r"%APPDATA%\Microsoft\Windows\Start Menu\Programs\exercicios")
    assert entries(prefix, menu) == expected_entries(program_names)
    prefix.settle()
    files, keys = left(prefix)
    profile = prefix.relative(prefix.expand("%USERPROFILE%")) + os.sep
    assert {name for name in files if not name.startswith(profile)} == set(), "outside the user's profile"
    hive_key = UNINSTALL_KEY.replace("\\", "\\\\").lower()  # as the hives write it
    assert keys == {f"user.reg:{hive_key}"}, "registry keys beside the user's uninstall key"

    install(prefix, packages[0])
    assert (prefix.values(THIS_USER), prefix.values(ALL_USERS)) == (key, None), "not the user's copy again"

    install(prefix, packages[0], "/AllUsers")
    key = prefix.values(ALL_USERS)
    assert key["InstallLocation"].lower() == prefix.expand(r"%ProgramFiles%\exercicios").lower()
    assert prefix.values(THIS_USER) is None
    assert (os.path.exists(prefix.unix(folder)), entries(prefix, menu)) == (False, []), "the user's copy is left"
    assert uninstall(prefix, key) == 0
    assert left(prefix) == (set(), set())
