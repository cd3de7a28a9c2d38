"""The Windows installer under wine, in a new prefix of its own: one silent
install, what it put in place, one silent uninstall, and what is left.

    EXERCICIOS_PACKAGES=FOLDER WINEPREFIX=FOLDER WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=d \\
        pytest tests/e2e/test_windows_installer.py --programs FOLDER --leg windows --run-with wine

EXERCICIOS_PACKAGES is the folder where cpack made the installer (.exe) and
the .zip. WINEPREFIX is a prefix for this test alone, which nothing of the
project's has touched yet: a new one (wineboot --init), or a copy of one,
as the CTest fixture installer.prefix makes it. The tests run in this
file's order: the uninstall comes last.
"""

import os
import re
import subprocess
import zipfile

import pytest

from support import RUN_SECONDS, clean_environment

pytestmark = pytest.mark.needs("windows")

LINES = (b"inseriu valor superior a 20\r\ninseriu valor inferior a 20\r\ninseriu valor superior a 20\r\n"
         b"inseriu valor inferior a 20\r\ninseriu valor superior a 20\r\n")
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\exercicios"
# Every user's Start menu.
MENU = r"C:\ProgramData\Microsoft\Windows\Start Menu\Programs\exercicios"
UNINSTALL_ENTRY = "Uninstall exercicios"
PATH_KEYS = [r"HKLM\System\CurrentControlSet\Control\Session Manager\Environment", r"HKCU\Environment"]


class Prefix:
    """The wine prefix, the programs run in it, and Windows paths in it as this machine's."""

    def __init__(self, folder, run_with):
        self.folder = folder
        self.run_with = run_with
        self.env = clean_environment({"LC_ALL": "C", "WINEPREFIX": folder})
        self.expanded = {}

    def run(self, *command, stdin=b"", cwd=None, timeout=RUN_SECONDS):
        return subprocess.run(self.run_with + list(command), input=stdin, capture_output=True, cwd=cwd,
                              env=self.env, timeout=timeout, check=False)

    def server(self, *options):
        subprocess.run(["wineserver", *options], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, env=self.env, timeout=RUN_SECONDS, check=False)

    def keep_running(self):
        """A server kept running, with wine's services started once, so that each program starts in a
        fraction of a second. They get the null device for their input and output: holding a program's
        output pipe open, they would keep its run waiting."""
        self.server("-p")
        subprocess.run(self.run_with + ["cmd", "/c", "exit"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, env=self.env, timeout=RUN_SECONDS, check=True)

    def wait(self):
        """Until every program of the prefix has ended, and its server with them, which then writes the
        registry to its files. The server must not be one kept running."""
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=RUN_SECONDS, check=True)

    def end_with_its_programs(self):
        """The server kept running is stopped; the next one ends as soon as its last program has."""
        self.server("-k")
        self.server("-p0")

    def unix(self, path):
        """A Windows path's file here, through the drive's link in dosdevices."""
        drive = os.path.realpath(os.path.join(self.folder, "dosdevices", path[:2].lower()))
        return os.path.join(drive, *[part for part in path[2:].split("\\") if part])

    def expand(self, text):
        """text with its %VARIABLES% expanded as the shell expands them for a program it starts."""
        if text not in self.expanded:
            result = self.run("cmd", "/c", "echo", text)
            assert result.returncode == 0, result.stderr
            self.expanded[text] = result.stdout.decode("latin-1").strip().strip('"')  # echo keeps the quotes
        return self.expanded[text]

    def values(self, key):
        """The values of a registry key, by name (None: no such key)."""
        result = self.run("reg", "query", key)
        if result.returncode != 0:
            return None
        found = {}
        for line in result.stdout.decode("latin-1").splitlines():
            m = re.match(r"^ {4}(.*?) {4}(REG_\w+) {4}(.*)$", line)
            if m:
                found[m.group(1)] = m.group(3)
        return found

    def files(self):
        """Every file and folder of the prefix but its registry files."""
        found = set()
        for top, folders, names in os.walk(self.folder):
            for name in folders + names:
                found.add(os.path.relpath(os.path.join(top, name), self.folder))
        return found - {"system.reg", "user.reg", "userdef.reg"}

    def registry_keys(self):
        """Every key of the registry's files, by file."""
        keys = set()
        for hive in ("system.reg", "user.reg", "userdef.reg"):
            with open(os.path.join(self.folder, hive), encoding="utf-8", errors="replace") as f:
                text = f.read()
            keys.update(f"{hive}:{m.group(1).lower()}" for m in re.finditer(r"^\[(.*)\](?: \d+)?$", text, re.M))
        return keys


def shell_link(path):
    """The target and the working folder of a shell link (.lnk, Microsoft's [MS-SHLLINK] format)."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"\x4c\0\0\0", f"{path} is not a shell link"
    flags = int.from_bytes(data[0x14:0x18], "little")
    position = 0x4C
    if flags & 0x1:  # a target ID list
        position += 2 + int.from_bytes(data[position:position + 2], "little")
    target = None
    if flags & 0x2:  # link info, with the target's local path
        size = int.from_bytes(data[position:position + 4], "little")
        info = data[position:position + size]
        if int.from_bytes(info[8:12], "little") & 0x1:
            start = int.from_bytes(info[16:20], "little")
            target = info[start:info.index(b"\0", start)].decode("latin-1")
        position += size
    strings = {}
    wide = flags & 0x80
    for bit, name in ((0x4, "name"), (0x8, "relative path"), (0x10, "working folder"), (0x20, "arguments"),
                      (0x40, "icon")):
        if flags & bit:
            count = int.from_bytes(data[position:position + 2], "little") * (2 if wide else 1)
            text = data[position + 2:position + 2 + count]
            strings[name] = text.decode("utf-16-le" if wide else "latin-1").rstrip("\0")
            position += 2 + count
    return target, strings.get("working folder", "")


@pytest.fixture(scope="module")
def packages():
    """cpack's installer and .zip."""
    folder = os.environ.get("EXERCICIOS_PACKAGES")
    if not folder:
        pytest.skip("needs the installer, which cpack makes where makensis (Debian's nsis) is, "
                    "in the folder EXERCICIOS_PACKAGES")
    found = {}
    for suffix in (".exe", ".zip"):
        paths = [os.path.join(folder, name) for name in os.listdir(folder) if name.endswith(suffix)]
        assert len(paths) == 1, f"not one {suffix} in {folder}: {paths}"
        found[suffix] = os.path.abspath(paths[0])
    return found[".exe"], found[".zip"]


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
    key = prefix.values(UNINSTALL_KEY)
    assert key is not None, "no uninstall key in Windows' list of installed programs"
    assert key.get("DisplayName") == "exercicios"
    return key


@pytest.fixture(scope="module")
def profile(prefix):
    """The user's profile folder, as a Windows path and here."""
    windows = prefix.expand("%USERPROFILE%")
    return windows, prefix.unix(windows)


def test_the_install_holds_the_archives_files_and_the_uninstaller(prefix, packages, installed):
    folder = prefix.unix(installed["InstallLocation"])
    found = {}
    for top, _, names in os.walk(folder):
        for name in names:
            with open(os.path.join(top, name), "rb") as f:
                found[os.path.relpath(os.path.join(top, name), folder).replace(os.sep, "/")] = f.read()
    with zipfile.ZipFile(packages[1]) as archive:  # one top folder, the package's name
        expected = {info.filename.split("/", 1)[1]: archive.read(info) for info in archive.infolist()
                    if not info.is_dir()}
    assert "Uninstall.exe" in found
    del found["Uninstall.exe"]
    assert sorted(found) == sorted(expected)
    assert [name for name, data in found.items() if data != expected[name]] == [], "files that differ from the .zip's"


def test_nothing_changes_path(prefix, installed):
    assert {key: prefix.values(key) for key in PATH_KEYS} == prefix.path_before


def test_the_installed_exercicio1_gives_its_lines(prefix, installed):
    result = prefix.run(installed["InstallLocation"] + r"\bin\exercicio1.exe", stdin=b"25 3 20 -4 100\n")
    assert (result.stdout, result.returncode) == (LINES, 0)


def test_the_start_menu_holds_an_entry_per_program_and_the_uninstallers(prefix, installed, program_names):
    entries = sorted(os.listdir(prefix.unix(MENU)))
    assert entries == sorted(f"{name}.lnk" for name in program_names + [UNINSTALL_ENTRY])


def check_entry(prefix, installed, profile, entry, target):
    """The Start menu's entry starts target, a path in the install folder, in the user's profile."""
    found, folder = shell_link(prefix.unix(rf"{MENU}\{entry}.lnk"))
    assert found.lower() == rf"{installed['InstallLocation']}\{target}".lower()
    assert prefix.expand(folder).lower() == profile[0].lower(), f"the working folder {folder!r}"


def test_each_entry_starts_its_program_in_the_users_profile(prefix, installed, profile, program):
    check_entry(prefix, installed, profile, program, rf"bin\{program}.exe")


def test_the_uninstallers_entry_starts_it_in_the_users_profile(prefix, installed, profile):
    check_entry(prefix, installed, profile, UNINSTALL_ENTRY, "Uninstall.exe")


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
    uninstaller = installed["UninstallString"].strip('"')
    temp = os.path.relpath(prefix.unix(prefix.expand("%TEMP%")), prefix.folder)
    prefix.end_with_its_programs()  # the server's end is the uninstaller copy's
    result = prefix.run(uninstaller, "/S")
    assert result.returncode == 0, result.stderr
    prefix.wait()
    files, keys = prefix.before
    assert prefix.registry_keys() - keys == set(), "registry keys left"
    left = {name for name in prefix.files() - files if name != pasta1 and not name.startswith(temp + os.sep)}
    assert left == set(), "files and folders left"
    assert os.path.isdir(os.path.join(prefix.folder, pasta1)), "the user's pasta1 is gone"
    prefix.server("-p0")
    result = prefix.run("wineboot", "--restart")
    assert result.returncode == 0, result.stderr
    prefix.wait()
    assert prefix.files() - files == {pasta1}, "left after the next start"
