#!/usr/bin/env python3
"""An error line's reason comes in the user's language, where that locale is installed.

    locale_reason.py PATH-TO-EXERCICIO1

Builds the pt_PT.UTF-8 locale into a folder of its own (LOCPATH) and runs the
program with a directory as standard input and /dev/full as standard output,
under LANG=pt_PT.UTF-8: both reasons must be the C library's Portuguese ones.
Exits with 77 (skipped) when the locale's sources or the C library's
Portuguese messages are not installed (Debian: locales, libc-l10n).
"""

import errno
import os
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77
LOCALE = "pt_PT.UTF-8"
MESSAGES = "/usr/share/locale/pt/LC_MESSAGES/libc.mo"


def c_library_reason(locale_folder, error):
    """strerror(error) of the C library in LOCALE, asked in a child process of its own."""
    code = ("import ctypes, locale; locale.setlocale(locale.LC_ALL, '');"
            f"libc = ctypes.CDLL(None); libc.strerror.restype = ctypes.c_char_p; print(libc.strerror({error}).decode())")
    env = {"PATH": os.environ.get("PATH", ""), "LOCPATH": locale_folder, "LANG": LOCALE}
    return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, check=True,
                          text=True).stdout.rstrip("\n")


def main(program):
    if shutil.which("localedef") is None or not os.path.exists("/usr/share/i18n/locales/pt_PT") or \
            not os.path.exists(MESSAGES):
        print(f"locale_reason: SKIPPED: needs localedef, the pt_PT locale's sources and {MESSAGES}"
              " (Debian: locales, libc-l10n)")
        return SKIPPED
    with tempfile.TemporaryDirectory(prefix="e2e-locale-") as folder:
        subprocess.run(["localedef", "-i", "pt_PT", "-f", "UTF-8", os.path.join(folder, LOCALE)], check=True,
                       capture_output=True)
        reasons = [c_library_reason(folder, e) for e in (errno.EISDIR, errno.ENOSPC)]
        english = [os.strerror(e) for e in (errno.EISDIR, errno.ENOSPC)]
        if reasons == english:
            print(f"locale_reason: the C library gives no Portuguese reasons under {LOCALE}: {reasons}")
            return 1
        env = {k: v for k, v in os.environ.items() if k not in ("LANG", "LANGUAGE", "LOCPATH") and not k.startswith("LC_")}
        env.update(LOCPATH=folder, LANG=LOCALE)
        directory = os.open(folder, os.O_RDONLY)
        with open("/dev/full", "wb") as full:
            result = subprocess.run([program], stdin=directory, stdout=full, stderr=subprocess.PIPE, env=env,
                                    timeout=60, check=False)
        os.close(directory)
    expected = (f"exercicio1: erro ao ler a entrada padrao: {reasons[0]}\n"
                f"exercicio1: erro ao escrever na saida padrao: {reasons[1]}\n").encode()
    if (result.returncode, result.stderr) != (1, expected):
        print(f"locale_reason: FAIL\n  expected status 1 and {expected!r}\n"
              f"  got status {result.returncode} and {result.stderr!r}")
        return 1
    print(f"locale_reason: ok: {result.stderr!r}")
    return 0


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1])))
