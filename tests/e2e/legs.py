"""What each leg can do, and so which end-to-end tests it runs: the one place
that decides.

A leg is a build and the way this machine runs its programs. CMake names its
build's leg (--leg, tests/CMakeLists.txt, which asks this file what the leg
can do to build the helpers it needs); the installed package's test names
"installed" (debian/tests/control). A test says what it needs with a mark,
on itself, on its module (pytestmark) or on a parameter:

    @pytest.mark.needs("direct", "faults")

and a test that needs what its leg cannot give is deselected there, not
skipped: it is not that leg's, by the leg's nature. The summary counts them
by what they need. (What a machine of the leg may lack, such as a mount
namespace or strace, is a skip with its reason: another machine would run it.)

    python3 legs.py LEG    prints what LEG can do, for CMake

A file with nothing for its leg runs nothing, and exits as a run whose every
test skipped does (conftest.py).
"""

import collections
import sys

# What a leg may be able to do.
CAPABILITIES = {
    "posix": "Linux programs",
    "windows": "Windows programs, run under wine",
    "direct": "the Linux programs run here without an emulator, so that a test may start them itself (on a "
              "terminal, under strace, with a stand-in opener)",
    "small-stack": "a 16 KiB stack limit reaches the program itself: a direct run, not sanitized (the sanitizers' "
                   "runtimes need a large stack)",
    "no-proc": "the programs start without /proc: not sanitized (the sanitizers' runtimes read it as they start)",
    "own-calls": "the programs make only their own system calls: not instrumented by the sanitizers or gcov",
    "faults": "the fault library (tests/helpers/stdout_faults.cpp), built for the build machine, preloads into "
              "the programs",
    "helpers": "a build tree's helpers: the programs of tests/helpers/ built for the leg, and cmake and ctest",
}

# Each leg, and what it can do.
LEGS = {
    # The native build, and the same instrumented.
    "native": {"posix", "direct", "small-stack", "no-proc", "own-calls", "faults", "helpers"},
    "sanitized": {"posix", "direct", "faults", "helpers"},
    "coverage": {"posix", "direct", "small-stack", "no-proc", "faults", "helpers"},
    # Cross-built programs that this machine runs itself (i386 on amd64):
    # the fault library is the build machine's, which does not load into
    # them, and its launcher leaves the build machine's LD_PRELOAD out.
    "native-cross": {"posix", "direct", "small-stack", "no-proc", "own-calls", "helpers"},
    # Cross-built programs run under qemu-user, which a stack limit, a
    # preloaded library or a trace would reach in their place.
    "emulated": {"posix", "helpers"},
    "windows": {"windows", "helpers"},
    # The installed package's programs in /usr/bin, from the source tree without a build.
    "installed": {"posix", "direct", "small-stack", "no-proc", "own-calls"},
}

for _leg, _can in LEGS.items():
    assert _can <= CAPABILITIES.keys(), f"{_leg}: unknown capabilities {sorted(_can - CAPABILITIES.keys())}"


def needed(item):
    """What a test needs, from every needs mark on it."""
    return {capability for mark in item.iter_markers("needs") for capability in mark.args}


def deselect(config, items):
    """Takes out of items the tests that the leg cannot run; returns how many were, by what they need."""
    can = LEGS[config.getoption("leg")]
    kept, elsewhere = [], []
    missing = collections.Counter()
    for item in items:
        unknown = needed(item) - CAPABILITIES.keys()
        if unknown:
            raise ValueError(f"{item.nodeid}: needs {sorted(unknown)}, which no leg has ({', '.join(CAPABILITIES)})")
        lacking = tuple(sorted(needed(item) - can))
        if lacking:
            elsewhere.append(item)
            missing[lacking] += 1
        else:
            kept.append(item)
    if elsewhere:
        config.hook.pytest_deselected(items=elsewhere)
        items[:] = kept
    return missing


def summary(config, missing):
    """The summary's lines for the tests deselected as not the leg's."""
    leg = config.getoption("leg")
    return [f"not for the {leg} leg, deselected: {count} (needs {' and '.join(lacking)}: "
            f"{'; '.join(CAPABILITIES[c] for c in lacking)})" for lacking, count in sorted(missing.items())]


if __name__ == "__main__":
    if len(sys.argv) != 2 or sys.argv[1] not in LEGS:
        sys.exit(f"usage: {sys.argv[0]} LEG, one of: {' '.join(LEGS)}")
    print(";".join(sorted(LEGS[sys.argv[1]])))
