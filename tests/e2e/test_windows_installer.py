"""The Windows installer under wine, in a new prefix of its own: one silent
install for every user, what it put in place, one silent uninstall, and
what is left; and the version resources of the programs and the installer.

    EXERCICIOS_PACKAGES=FOLDER EXERCICIOS_VERSION=X.Y.Z WINEPREFIX=FOLDER \\
        pytest tests/e2e/test_windows_installer.py --programs FOLDER --leg windows --run-with wine

EXERCICIOS_PACKAGES is the folder where cpack made the installer (.exe) and
the .zip; EXERCICIOS_VERSION the project's version. WINEPREFIX is a prefix for this test alone, which
nothing of the project's has touched yet: a new one (wineboot --init), or a
copy of one, as the CTest fixture installer.prefix makes it. The tests run
in this file's order: the uninstall comes last. Installs beyond the first
(again, over a running program, for this user alone) are
test_windows_installer_scenarios.py's.
"""

import os
import re

import pytest

from installer_support import (MANUAL, MANUAL_ENTRY, UNINSTALL_ENTRY, UNINSTALL_KEY, UNINSTALLER, Prefix,
                               archive_files, folder_files, needs, package_files, project_version, shell_link,
                               version_resource)

pytestmark = pytest.mark.needs("windows")

LINES = (b"inseriu valor superior a 20\r\ninseriu valor inferior a 20\r\ninseriu valor superior a 20\r\n"
         b"inseriu valor inferior a 20\r\ninseriu valor superior a 20\r\n")
KEY = "HKLM\\" + UNINSTALL_KEY  # an administrator's install is every user's
# Every user's Start menu.
MENU = r"C:\ProgramData\Microsoft\Windows\Start Menu\Programs\exercicios"
PATH_KEYS = [r"HKLM\System\CurrentControlSet\Control\Session Manager\Environment", r"HKCU\Environment"]


@pytest.fixture(scope="module")
def packages():
    """cpack's installer and .zip."""
    return package_files(needs("EXERCICIOS_PACKAGES", "the folder where cpack made the installer, which it makes "
                                                      "where makensis (Debian's nsis) is"))


@pytest.fixture(scope="module")
def prefix(programs, packages):
    """The prefix, what it holds before the install, and its server kept running until the uninstall."""
    folder = os.environ.get("WINEPREFIX")
    if not folder or not os.path.isfile(os.path.join(folder, "system.reg")):
        pytest.fail(f"WINEPREFIX ({folder}) names no prefix made for this test", pytrace=False)
    made = Prefix(os.path.abspath(folder), programs.run_with)
    made.before = (made.files(), made.registry_keys())
    ours = [name for name in made.before[0] | made.before[1] if re.search("exercicio|pasta1", name, re.I)]
    if ours:
        pytest.fail(f"the prefix is not a new one: it holds {ours[:5]}", pytrace=False)
    try:
        made.keep_running()
        made.path_before = {key: made.values(key) for key in PATH_KEYS}
        yield made
    finally:
        made.server("-k")


@pytest.fixture(scope="module")
def installed(prefix, packages):
    """The silent install, and where Windows' list of installed programs says it went."""
    result = prefix.run(packages[0], "/S")
    assert result.returncode == 0, result.stderr
    key = prefix.values(KEY)
    assert key is not None, "no uninstall key in Windows' list of installed programs"
    assert key.get("DisplayName") == "exercicios"
    return key


@pytest.fixture(scope="module")
def profile(prefix):
    """The user's profile folder, as a Windows path and here."""
    windows = prefix.expand("%USERPROFILE%")
    return windows, prefix.unix(windows)


def test_the_install_holds_the_archives_files_and_the_uninstaller(prefix, packages, installed):
    found = folder_files(prefix.unix(installed["InstallLocation"]))
    expected = archive_files(packages[1])
    assert UNINSTALLER in found
    del found[UNINSTALLER]
    assert sorted(found) == sorted(expected)
    assert [name for name, data in found.items() if data != expected[name]] == [], "files that differ from the .zip's"


def test_it_goes_into_program_files_for_every_user(prefix, installed):
    assert installed["InstallLocation"].lower() == prefix.expand(r"%ProgramFiles%\exercicios").lower()
    assert prefix.values("HKCU\\" + UNINSTALL_KEY) is None, "an uninstall key of the user's own too"


def test_the_uninstall_key_names_the_version_the_icon_and_the_installed_size(prefix, installed):
    """Windows' list shows the version and the uninstaller's icon; the size is that of the installed
    files, the uninstaller's included (in KiB, rounded up)."""
    version = project_version()
    assert installed["DisplayVersion"] == version
    icon, index = installed["DisplayIcon"].rsplit(",", 1)
    assert (icon.lower(), index) == (rf"{installed['InstallLocation']}\{UNINSTALLER}".lower(), "0")
    assert os.path.isfile(prefix.unix(icon))
    size = sum(len(data) for data in folder_files(prefix.unix(installed["InstallLocation"])).values())
    assert int(installed["EstimatedSize"], 16) == (size + 1023) // 1024


def test_each_program_and_the_installer_carry_the_projects_version(prefix, packages, installed, program_names):
    """Properties, Details: the version resource's fixed part and strings, from project(VERSION)."""
    programs, version = program_names, project_version()
    found = {}
    for name in programs:
        resource = version_resource(prefix.unix(rf"{installed['InstallLocation']}\bin\{name}.exe"))
        if resource is not None:
            file_version, product_version, strings = resource
            resource = (file_version, product_version, strings.get("FileVersion"), strings.get("ProductVersion"),
                        strings.get("ProductName"), strings.get("OriginalFilename"))
        found[name] = resource
    assert found == {name: (f"{version}.0", f"{version}.0", version, version, "exercicios", f"{name}.exe")
                     for name in programs}
    resource = version_resource(packages[0])
    assert resource is not None, "the installer has no version resource"
    file_version, product_version, strings = resource
    assert (file_version, product_version, strings.get("ProductVersion"), strings.get("ProductName")) == (
        f"{version}.0", f"{version}.0", version, "exercicios")


def test_nothing_changes_path(prefix, installed):
    assert {key: prefix.values(key) for key in PATH_KEYS} == prefix.path_before


def test_the_installed_exercicio1_gives_its_lines(prefix, installed):
    result = prefix.run(installed["InstallLocation"] + r"\bin\exercicio1.exe", stdin=b"25 3 20 -4 100\n")
    assert (result.stdout, result.returncode) == (LINES, 0)


def entries(programs):
    """Each entry of the Start menu's folder, and what it starts."""
    return ([(name, rf"bin\{name}.exe") for name in programs] + [(MANUAL_ENTRY, MANUAL)]
            + [(UNINSTALL_ENTRY, UNINSTALLER)])


def test_the_start_menu_holds_an_entry_per_program_the_manuals_and_the_uninstallers(prefix, installed, program_names):
    assert sorted(os.listdir(prefix.unix(MENU))) == sorted(f"{entry}.lnk" for entry, _ in entries(program_names))


def check_entry(prefix, installed, profile, entry, target):
    """The entry's target is its installed file, which exists; its working folder the profile of the
    user who starts it."""
    found, folder = shell_link(prefix.unix(rf"{MENU}\{entry}.lnk"))
    assert (entry, found.lower()) == (entry, rf"{installed['InstallLocation']}\{target}".lower())
    assert os.path.isfile(prefix.unix(found)), f"{entry}: no {found}"
    assert prefix.expand(folder).lower() == profile[0].lower(), f"{entry}: the working folder {folder!r}"


def test_each_entry_starts_its_program_in_the_users_profile(prefix, installed, profile, program):
    check_entry(prefix, installed, profile, program, rf"bin\{program}.exe")


def test_the_manuals_entry_opens_it_in_the_users_profile(prefix, installed, profile):
    """exercicios.html, which the shell opens in the user's browser."""
    check_entry(prefix, installed, profile, MANUAL_ENTRY, MANUAL)


def test_the_uninstallers_entry_starts_it_in_the_users_profile(prefix, installed, profile):
    check_entry(prefix, installed, profile, UNINSTALL_ENTRY, UNINSTALLER)


def test_the_manual_entry_opens_the_shared_page_as_html(prefix, installed):
    found, _ = shell_link(prefix.unix(rf"{MENU}\{MANUAL_ENTRY}.lnk"))
    with open(prefix.unix(found), "rb") as f:
        page = f.read()
    assert page.startswith(b"<!DOCTYPE html>")
    assert b"<title>EXERCICIOS(7)</title>" in page


def test_the_uninstall_key_starts_the_uninstallers_entry(prefix, installed):
    found, _ = shell_link(prefix.unix(rf"{MENU}\{UNINSTALL_ENTRY}.lnk"))
    assert installed["UninstallString"].lower() == f'"{found}"'.lower()


def test_exercicio2_started_as_its_entry_makes_pasta1_in_the_entrys_folder(prefix, installed):
    target, folder = shell_link(prefix.unix(rf"{MENU}\exercicio2.lnk"))
    work = prefix.unix(prefix.expand(folder))
    assert not os.path.exists(os.path.join(work, "pasta1"))
    result = prefix.run(target, stdin=b"1\r\n", cwd=work)
    assert result.returncode == 0, result.stderr
    assert os.path.isdir(os.path.join(work, "pasta1"))
    assert not os.path.exists(os.path.join(prefix.unix(installed["InstallLocation"]), "pasta1"))


def test_the_silent_uninstall_leaves_nothing_but_the_users_pasta1(prefix, installed, profile):
    """Uninstalled as Windows' list of installed programs starts it, with /S. The uninstaller runs as a
    copy of itself in the temp folder, which it leaves for the next start of Windows to remove."""
    pasta1 = os.path.relpath(os.path.join(profile[1], "pasta1"), prefix.folder)
    os.makedirs(os.path.join(prefix.folder, pasta1), exist_ok=True)  # the user's: exercicio2's, when its test ran
    temp = prefix.relative(prefix.expand("%TEMP%"))
    prefix.uninstall(installed)
    files, keys = prefix.before
    assert prefix.registry_keys() - keys == set(), "registry keys left"
    left = {name for name in prefix.files() - files if name != pasta1 and not name.startswith(temp + os.sep)}
    assert left == set(), "files and folders left"
    assert os.path.isdir(os.path.join(prefix.folder, pasta1)), "the user's pasta1 is gone"
    prefix.restart()
    assert prefix.files() - files == {pasta1}, "left after the next start"
