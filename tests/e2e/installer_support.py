"""What the installer's tests under wine share: the packages, a wine prefix and the programs run in it,
the Start menu's shell links, and the version resources of PE files."""

import os
import re
import shutil
import struct
import subprocess
import tempfile
import zipfile

import pytest

from support import RUN_SECONDS, clean_environment

# The project's version (tests/CMakeLists.txt: project(VERSION)).
VERSION = os.environ.get("EXERCICIOS_VERSION", "")
UNINSTALL_KEY = r"Software\Microsoft\Windows\CurrentVersion\Uninstall\exercicios"
UNINSTALL_ENTRY = "Uninstall exercicios"
MANUAL_ENTRY = "exercicios manual"
MANUAL = r"manual\exercicios.html"
UNINSTALLER = "Uninstall.exe"
HIVES = ("system.reg", "user.reg", "userdef.reg")


def needs(variable, what):
    """An environment variable that the tests need; without it they skip, saying what it names."""
    value = os.environ.get(variable)
    if not value:
        pytest.skip(f"needs {what}, in the environment variable {variable}")
    return value


def project_version():
    """The version the tests expect."""
    if not VERSION:
        pytest.skip("needs the project's version (EXERCICIOS_VERSION), which tests/CMakeLists.txt sets")
    return VERSION


def package_files(folder, suffixes=(".exe", ".zip")):
    """cpack's installer and .zip in folder, or the files of the suffixes given."""
    found = {}
    for suffix in suffixes:
        paths = [os.path.join(folder, name) for name in os.listdir(folder) if name.endswith(suffix)]
        assert len(paths) == 1, f"not one {suffix} in {folder}: {paths}"
        found[suffix] = os.path.abspath(paths[0])
    return tuple(found[suffix] for suffix in suffixes)


def archive_files(path):
    """The .zip's files by their path under its one top folder (the package's name), with their bytes."""
    with zipfile.ZipFile(path) as archive:
        return {info.filename.split("/", 1)[1]: archive.read(info) for info in archive.infolist()
                if not info.is_dir()}


def folder_files(folder):
    """The files under folder by their path from it, with / between parts, and their bytes."""
    found = {}
    for top, _, names in os.walk(folder):
        for name in names:
            with open(os.path.join(top, name), "rb") as f:
                found[os.path.relpath(os.path.join(top, name), folder).replace(os.sep, "/")] = f.read()
    return found


class Prefix:
    """The wine prefix, the programs run in it, and Windows paths in it as this machine's."""

    def __init__(self, folder, run_with):
        self.folder = folder
        self.run_with = run_with
        # Whatever the caller's environment: no trace on standard error, no offer to install Mono or Gecko,
        # and no winemenubuilder, which would copy the Start menu's entries into the desktop's menus, outside
        # the prefix.
        self.env = clean_environment({"LC_ALL": "C", "WINEPREFIX": folder, "WINEDEBUG": "-all",
                                      "WINEDLLOVERRIDES": "mscoree,mshtml,winemenubuilder.exe=d"})
        self.expanded = {}

    def run(self, *command, stdin=b"", cwd=None, timeout=RUN_SECONDS):
        """A program run to its end, its output in files: a service that it starts (rpcss for the shell's
        links) inherits them and stays, and would hold a pipe open after the program's end."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            result = subprocess.run(self.run_with + list(command), input=stdin, stdout=out, stderr=err, cwd=cwd,
                                    env=self.env, timeout=timeout, check=False)
            out.seek(0)
            err.seek(0)
            result.stdout, result.stderr = out.read(), err.read()
        return result

    def start(self, *command, stdin):
        """A program started and left running, its output to a pipe."""
        return subprocess.Popen(self.run_with + list(command), stdin=stdin, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=self.env)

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

    def settle(self):
        """The registry in its files, which the server writes as it is stopped, with every program; then a
        server kept running again."""
        self.server("-k")
        self.keep_running()

    def restart(self):
        """Windows started again (wineboot --restart), which carries out what was left for the next
        start; then every program ended, and the registry in its files."""
        self.end_with_its_programs()
        result = self.run("wineboot", "--restart")
        assert result.returncode == 0, result.stderr
        self.wait()

    def uninstall(self, key):
        """The silent uninstall as Windows' list of installed programs starts it (key: the uninstall key's
        values). The uninstaller runs as a copy of itself in the temp folder, which it leaves for the next
        start of Windows to remove, and returns before the copy has ended: the wait is for the copy, and
        the registry is then in its files."""
        self.end_with_its_programs()  # the server's end is the uninstaller copy's
        result = self.run(key["UninstallString"].strip('"'), "/S")
        assert result.returncode == 0, result.stderr
        self.wait()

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
        return found - set(HIVES)

    def registry_keys(self):
        """Every key of the registry's files, by file."""
        keys = set()
        for hive in HIVES:
            with open(os.path.join(self.folder, hive), encoding="utf-8", errors="replace") as f:
                text = f.read()
            keys.update(f"{hive}:{m.group(1).lower()}" for m in re.finditer(r"^\[(.*)\](?: \d+)?$", text, re.M))
        return keys

    def relative(self, path):
        """A Windows path as the prefix's files() name it."""
        return os.path.relpath(self.unix(path), self.folder)


def new_prefix(source, folder, run_with):
    """A copy of the new prefix source in folder, its server kept running."""
    subprocess.run(["cp", "-a", source, folder], check=True, timeout=RUN_SECONDS)
    made = Prefix(os.path.abspath(folder), run_with)
    made.before = (made.files(), made.registry_keys())
    made.keep_running()
    return made


def remove_prefix(prefix):
    """The prefix's server and programs stopped, and its folder removed."""
    prefix.server("-k")
    prefix.server("-w")
    shutil.rmtree(prefix.folder, ignore_errors=True)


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


def _version_block(data, offset):
    """One block of a version resource (wLength, wValueLength, wType, szKey, Value, Children): its key,
    value and children, and where it ends."""
    length, value_length, text = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    key_end = offset + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[offset + 6:key_end].decode("utf-16-le")
    position = (key_end + 2 + 3) & ~3
    size = value_length * 2 if text else value_length
    value = data[position:position + size]
    position = (position + size + 3) & ~3
    children = []
    while position < end:
        child, position = _version_block(data, position)
        children.append(child)
        position = (position + 3) & ~3
    return (key, value, children), end


def version_resource(path):
    """A PE file's version resource (type 16): its fixed part's file and product versions, as
    "major.minor.patch.build", and its strings by name (None: the file has none)."""
    with open(path, "rb") as f:
        data = f.read()
    header = int.from_bytes(data[0x3C:0x40], "little")
    assert data[header:header + 4] == b"PE\0\0", f"{path} is not a PE file"
    count = int.from_bytes(data[header + 6:header + 8], "little")
    optional_size = int.from_bytes(data[header + 20:header + 22], "little")
    optional = header + 24
    directories = optional + (96 if data[optional:optional + 2] == b"\x0b\x01" else 112)
    resources, _ = struct.unpack_from("<II", data, directories + 2 * 8)
    sections = [struct.unpack_from("<IIII", data, optional + optional_size + 40 * n + 8) for n in range(count)]

    def offset(rva):
        for virtual_size, address, raw_size, raw in sections:
            if address <= rva < address + max(virtual_size, raw_size):
                return raw + rva - address
        raise AssertionError(f"{path}: no section holds {rva:#x}")

    if not resources:
        return None
    base = offset(resources)

    def entries(table):
        named, numbered = struct.unpack_from("<HH", data, table + 12)
        return [struct.unpack_from("<II", data, table + 16 + 8 * n) for n in range(named + numbered)]

    types = [target for name, target in entries(base) if name == 16]
    if not types:
        return None
    names = entries(base + (types[0] & 0x7FFFFFFF))
    languages = entries(base + (names[0][1] & 0x7FFFFFFF))
    rva, size = struct.unpack_from("<II", data, base + languages[0][1])
    (key, fixed, children), _ = _version_block(data[offset(rva):offset(rva) + size], 0)
    assert key == "VS_VERSION_INFO", f"{path}: a version resource named {key!r}"
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    assert signature == 0xFEEF04BD, f"{path}: no VS_FIXEDFILEINFO"

    def dotted(ms, ls):
        return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"

    strings = {}
    for name, _, tables in children:
        if name == "StringFileInfo":
            for _, _, pairs in tables:
                for string, value, _ in pairs:
                    strings[string] = value.decode("utf-16-le").rstrip("\0")
    return dotted(file_ms, file_ls), dotted(product_ms, product_ls), strings
