"""The converter in fixed capacity: nothing of the C++ runtime in it, and no
allocation in a run.

Usage: python3 check.py VOZAVAV ALLOCATION_SHIM

1. The program's symbols: no exception machinery (__cxa_throw,
   __gxx_personality_v0, _Unwind_RaiseException), no demangler, no operator
   new or delete, no guard of a static's construction, and no import of
   malloc, calloc or realloc.
2. Runs under a preloaded library whose every allocation function fails and
   is counted: each gives exactly what a plain run gives (output, errors,
   exit status, files), with no allocation at all.

Exits 0 when every check passes, 1 when one fails, and 77 (skipped) for a
program built with a sanitizer, whose runtime allocates on its behalf.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

FORBIDDEN = re.compile(r"^(__cxa_throw|__gxx_personality_v0|_Unwind_RaiseException|"
                       r"__cxa_demangle|__cxa_guard_acquire|_Zn[wa]\w*|_Zd[la]\w*)$")
FORBIDDEN_IMPORTS = {"malloc", "calloc", "realloc"}
SKIPPED = 77


def symbols(binary, *options):
    listed = subprocess.run(["nm", *options, binary], capture_output=True, text=True, check=True)
    return [line.split()[-1].split("@")[0] for line in listed.stdout.splitlines() if line.split()]


def check_symbols(binary):
    failures = [f"defines or uses {name}" for name in symbols(binary) if FORBIDDEN.match(name)]
    failures += [f"imports {name}" for name in symbols(binary, "-D", "--undefined-only")
                 if name in FORBIDDEN_IMPORTS or FORBIDDEN.match(name)]
    return failures


def definitions(categories, units_each):
    lines = []
    for category in range(categories):
        lines.append(f"0 Category {category}")
        lines += [f"{unit + 1}.5e{unit % 7} Unit {category}-{unit}" for unit in range(units_each)]
    return ("\r\n".join(lines) + "\r\n").encode()


def make_links(directory):
    """vara.uni through a chain of links with long names to the table."""
    long_name = "l" * 200
    os.makedirs(os.path.join(directory, "d" * 200, "e" * 200))
    table = os.path.join("d" * 200, "e" * 200, "table.uni")
    with open(os.path.join(directory, table), "wb") as old:
        old.write(b"an older table")
    os.symlink(table, os.path.join(directory, long_name))
    os.symlink(os.path.join(".", long_name), os.path.join(directory, "m" * 200))
    os.symlink("m" * 200, os.path.join(directory, "vara.uni"))


SCENARIOS = [
    # (name, units.txt or None, arguments, standard output, prepare)
    ("a typical run", definitions(20, 20), [], "pipe", None),
    ("a chain of links with long names", definitions(2, 3), [], "pipe", make_links),
    ("no units.txt", None, [], "pipe", None),
    ("wrong lines", b"1,5 A\r\n5\r\n1e99999 B\r\n-3 C\r\n0 D\r\n2 E\r\n", [], "pipe", None),
    ("the category limit", definitions(21, 1), [], "pipe", None),
    ("the unit limit", definitions(1, 401), [], "pipe", None),
    ("--help", b"0 A\r\n", ["--help"], "pipe", None),
    ("--version", b"0 A\r\n", ["--version"], "pipe", None),
    ("a console on /dev/full", definitions(2, 2), [], "/dev/full", None),
]


def snapshot(directory):
    found = {}
    for root, _, files in os.walk(directory):
        for name in files + [d for d in os.listdir(root) if os.path.islink(os.path.join(root, d))]:
            path = os.path.join(root, name)
            if os.path.islink(path):
                found[path] = ("link", os.readlink(path))
            else:
                with open(path, "rb") as file:
                    found[path] = ("file", file.read())
    return found


def run(binary, directory, arguments, stdout, environment):
    out = subprocess.PIPE if stdout == "pipe" else open(stdout, "wb")
    try:
        done = subprocess.run([binary, *arguments], cwd=directory, stdout=out,
                              stderr=subprocess.PIPE, env=environment)
    finally:
        if out is not subprocess.PIPE:
            out.close()
    return done.returncode, done.stdout, done.stderr, snapshot(directory)


def check_runs(binary, shim, scratch):
    failures = []
    for name, units, arguments, stdout, prepare in SCENARIOS:
        results = []
        for preload in (False, True):
            directory = os.path.join(scratch, "preloaded" if preload else "plain")
            shutil.rmtree(directory, ignore_errors=True)
            os.mkdir(directory)
            if units is not None:
                with open(os.path.join(directory, "units.txt"), "wb") as file:
                    file.write(units)
            if prepare is not None:
                prepare(directory)
            environment = dict(os.environ)
            count_path = os.path.join(scratch, "count")
            if preload:
                environment.update(LD_PRELOAD=shim, ALLOCATION_COUNT=count_path)
            status, out, err, files = run(binary, directory, arguments, stdout, environment)
            files = {os.path.relpath(path, directory): what for path, what in files.items()}
            results.append((status, out, err, files))
        if results[0] != results[1]:
            failures.append(f"{name}: the run differs with every allocation failing:\n"
                            f"  plain:     {results[0][:3]!r}\n  preloaded: {results[1][:3]!r}")
        if not os.path.exists(count_path):
            failures.append(f"{name}: the run ended without counting its allocations: "
                            f"{results[1][:3]!r}")
            continue
        with open(count_path) as counted:
            calls = int(counted.read())
        if calls != 0:
            failures.append(f"{name}: {calls} allocation calls")
        os.remove(count_path)
        print(f"{name}: exit status {results[1][0]}, {calls} allocation calls")
    return failures


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    binary, shim = (os.path.abspath(path) for path in sys.argv[1:])
    libraries = subprocess.run(["ldd", binary], capture_output=True, text=True).stdout
    if re.search(r"lib(a|ub|t|l)san", libraries):
        print("SKIPPED: a sanitizer's runtime allocates for the program")
        return SKIPPED
    failures = check_symbols(binary)
    scratch = tempfile.mkdtemp(prefix="vozavav-fixed-")
    try:
        failures += check_runs(binary, shim, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


sys.exit(main())
