"""An error line's reason comes in the user's language, where that locale is installed.

    pytest tests/e2e/test_locale_reason.py --programs FOLDER --leg LEG

Builds the pt_PT.UTF-8 locale into a folder of its own (LOCPATH) and runs
exercicio1 with a directory as standard input and /dev/full as standard
output, under LANG=pt_PT.UTF-8: both reasons must be the C library's
Portuguese ones. Skipped where the locale's sources or the C library's
Portuguese messages are not installed (Debian: locales, libc-l10n).
"""

import errno
import os
import shutil
import subprocess
import sys

import pytest

from support import clean_environment, run

pytestmark = pytest.mark.needs("direct")

LOCALE = "pt_PT.UTF-8"
MESSAGES = "/usr/share/locale/pt/LC_MESSAGES/libc.mo"


def c_library_reason(locale_folder, error):
    """strerror(error) of the C library in LOCALE, asked in a child process of its own."""
    code = ("import ctypes, locale; locale.setlocale(locale.LC_ALL, '');"
            f"libc = ctypes.CDLL(None); libc.strerror.restype = ctypes.c_char_p; print(libc.strerror({error}).decode())")
    env = {"PATH": os.environ.get("PATH", ""), "LOCPATH": locale_folder, "LANG": LOCALE}
    return run([sys.executable, "-c", code], env=env, check=True, text=True).stdout.rstrip("\n")


@pytest.mark.skipif(shutil.which("localedef") is None or not os.path.exists("/usr/share/i18n/locales/pt_PT")
                    or not os.path.exists(MESSAGES),
                    reason=f"needs localedef, the pt_PT locale's sources and {MESSAGES} (Debian: locales, libc-l10n)")
def test_reasons_in_portuguese_under_a_portuguese_locale(programs, tmp_path):
    folder = str(tmp_path)
    run(["localedef", "-i", "pt_PT", "-f", "UTF-8", os.path.join(folder, LOCALE)], check=True)
    reasons = [c_library_reason(folder, e) for e in (errno.EISDIR, errno.ENOSPC)]
    assert reasons != [os.strerror(e) for e in (errno.EISDIR, errno.ENOSPC)], \
        f"the C library gives no Portuguese reasons under {LOCALE}"
    directory = os.open(folder, os.O_RDONLY)
    try:
        with open("/dev/full", "wb") as full:
            result = run([programs.path("exercicio1")], stdin=directory, stdout=full, stderr=subprocess.PIPE,
                         env=clean_environment({"LOCPATH": folder, "LANG": LOCALE}))
    finally:
        os.close(directory)
    expected = (f"exercicio1: erro ao ler a entrada padrao: {reasons[0]}\n"
                f"exercicio1: erro ao escrever na saida padrao: {reasons[1]}\n").encode()
    assert (result.returncode, result.stderr) == (1, expected)
