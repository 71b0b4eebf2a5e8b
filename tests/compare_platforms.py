#!/usr/bin/env python3
"""Runs the Windows programs (through an emulator such as Wine) and the same
programs built for this host on the same inputs, and reports every difference.

Each definition file (every file of the seed corpus, and a few hundred
generated ones) is converted by both converters in scratch directories: the
standard output and error bytes, the exit status, the table bytes and the
files left in the directory must be identical. A run whose results differ is
repeated once; one that then agrees is listed as unsteady, since the
programs give the same result every time and only the emulator may not. Then both decompilers print
each table, and a damaged copy of some of them, and both checkers (when the
build has them) check each definition file, compared the same way.

Usage: compare_platforms.py --host DIR --windows DIR --corpus DIR
                            [--generated N] -- EMULATOR [ARGUMENT...]
Exit status 0 when nothing differs, 1 otherwise.
"""

import argparse
import concurrent.futures
import os
import random
import sys
import tempfile
from pathlib import Path

from wine_session import run_waiting

# Factors in every syntax the number field knows, and some it refuses.
NUMBERS = [
    "1", "0", "0.0", "0e5", "00012.50", "1000", "0.0254", "2.5e+2", "1E-3", "7e0",
    "1e$A", "1e$FFFFFFFF", "1e$80000000", "1e$", "1e400", "1e-400", "1e4998",
    "1e-4998", "1e4999", "4.9406564584124654e-324", "2.2250738585072014E-308",
    "1.7976931348623157e308", "1.7976931348623159e308", "1,5", "1.5.2", "12abc",
    "1e", "1e+", ".5", "5.", "0x10", "3.14159265358979323846264338327950288",
]
NAME_BYTES = b"abcdefghijklmnopqrstuvwxyz ABCXYZ0123456789\t-_.\xe9\xc3\xa9\x7f\x01"
LINE_ENDS = [b"\r\n", b"\r\n", b"\n", b"\r"]


def random_number(rng):
    """A number field: a listed one, or random digits in some shape."""
    if rng.random() < 0.6:
        return rng.choice(NUMBERS)
    digits = "".join(rng.choice("0123456789") for _ in range(rng.choice([1, 3, 20, 800])))
    shape = rng.randrange(4)
    if shape == 1:
        digits += "." + str(rng.randrange(10**6))
    elif shape == 2:
        digits += rng.choice("eE") + rng.choice(["", "+", "-"]) + str(rng.randrange(5000))
    elif shape == 3:
        digits += f"e${rng.randrange(2**32):X}"
    return digits


def random_line(rng):
    """One line of a definition file, without its line end."""
    kind = rng.random()
    name = bytes(rng.choice(NAME_BYTES) for _ in range(rng.choice([0, 1, 5, 16, 17, 40])))
    if kind < 0.15:
        return b"0 " + name
    if kind < 0.75:
        return random_number(rng).encode() + b" " + name
    if kind < 0.85:
        return random_number(rng).encode()  # no name: a wrong line
    if kind < 0.95:
        return b"; a comment " + name
    return rng.choice([b"", b" 5 lead", b"+7 sign", b"9" * 300 + b" long", b"5 " + b"x" * 70000])


def generated_definitions(seed):
    """A definition file from `seed`: reproducible, and varied in size."""
    rng = random.Random(seed)
    count = rng.choice([0, 1, 10, 50, 200, 500])
    text = bytearray()
    if count == 500 and rng.random() < 0.5:  # past the category limit early
        text += b"".join(f"0 C{i}\r\n".encode() for i in range(25))
    for _ in range(count):
        text += random_line(rng) + rng.choice(LINE_ENDS)
    if rng.random() < 0.1:
        text += b"\x1a5 after the end\r\n"
    if rng.random() < 0.1:
        text += random_line(rng)  # no line end at the very end
    return bytes(text)


def damaged(table, seed):
    """The table with one fault a decompiler must refuse, or nothing."""
    if not table:
        return None
    rng = random.Random(seed)
    record = rng.randrange(len(table) // 26) * 26
    faults = [
        lambda t: t[:-1],
        lambda t: t[:record + 1] + b"\x11" + t[record + 2:],
        lambda t: t[:record + 2] + b"\r" + t[record + 3:],
        lambda t: t[:record + 25] + b"\x80" + t[record + 26:],
        lambda t: t + t,
    ]
    return rng.choice(faults)(table)


class Programs:
    """One platform's programs, and how to start them."""

    def __init__(self, directory, suffix="", emulator=()):
        self.directory = Path(directory).resolve()
        self.suffix = suffix
        self.emulator = list(emulator)

    def has(self, name):
        return (self.directory / (name + self.suffix)).is_file()

    def run(self, name, cwd, arguments=()):
        """Runs `name` in `cwd`: (exit status, stdout bytes, stderr bytes).
        Waits for the program, not for the end of its output, which Wine's
        services may hold."""
        command = self.emulator + [str(self.directory / (name + self.suffix)), *arguments]
        return run_waiting(command, timeout=300, cwd=cwd)


def directory_state(directory):
    """The names in `directory` and the bytes of the table, if there is one."""
    table = directory / "vara.uni"
    return sorted(os.listdir(directory)), table.read_bytes() if table.is_file() else None


def compare_case(label, definitions, host, windows):
    """Runs one definition file through both platforms' programs. Returns the
    number of runs, a list of (what, host result, windows result) for each
    difference, and a list of the runs that disagreed once but agreed when
    repeated (the programs are deterministic, so that is the emulator)."""
    differences = []
    unsteady = []
    runs = 0
    with tempfile.TemporaryDirectory() as scratch:
        directories = {}
        for platform in ("host", "windows"):
            directory = Path(scratch) / platform
            directory.mkdir()
            (directory / "units.txt").write_bytes(definitions)
            directories[platform] = directory

        def run_both(name, arguments):
            return [programs.run(name, directories[platform], arguments)
                    for platform, programs in (("host", host), ("windows", windows))]

        def compare(what, name, arguments=()):
            nonlocal runs
            runs += 1
            results = run_both(name, arguments)
            if results[0] == results[1]:
                return
            # Once more: every run here gives the same result again (the
            # converter's second run only rewrites the same table).
            repeated = run_both(name, arguments)
            if repeated[0] == repeated[1] and repeated[0] == results[0]:
                unsteady.append((f"{label}: {what}", results[1]))
            else:
                differences.append((f"{label}: {what}", results[0], results[1]))

        compare("vozavav", "vozavav")
        states = [directory_state(directories[platform]) for platform in ("host", "windows")]
        if states[0] != states[1]:
            differences.append((f"{label}: files after vozavav", states[0], states[1]))
        if host.has("vozavav-check") and windows.has("vozavav-check"):
            compare("vozavav-check", "vozavav-check")
        table = states[0][1]
        if table is not None:
            compare("vozavav-dump", "vozavav-dump")
            broken = damaged(table, label)
            if broken is not None:
                for directory in directories.values():
                    (directory / "damaged.uni").write_bytes(broken)
                compare("vozavav-dump damaged.uni", "vozavav-dump", ["damaged.uni"])
    return runs, differences, unsteady


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", required=True, help="directory of this host's programs")
    parser.add_argument("--windows", required=True, help="directory of the .exe programs")
    parser.add_argument("--corpus", required=True, help="directory of definition files")
    parser.add_argument("--generated", type=int, default=250,
                        help="how many definition files to generate (default 250)")
    parser.add_argument("emulator", nargs="+", help="the command that runs a .exe")
    options = parser.parse_args()

    host = Programs(options.host)
    windows = Programs(options.windows, ".exe", options.emulator)
    cases = [(path.name, path.read_bytes())
             for path in sorted(Path(options.corpus).iterdir()) if path.is_file()]
    cases += [(f"generated-{seed}", generated_definitions(seed))
              for seed in range(options.generated)]

    runs = 0
    differences = []
    unsteady = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for case_runs, case_differences, case_unsteady in pool.map(
                lambda case: compare_case(case[0], case[1], host, windows), cases):
            runs += case_runs
            differences += case_differences
            unsteady += case_unsteady

    for what, host_result, windows_result in differences[:20]:
        print(f"DIFFERENT {what}\n  host:    {host_result!r:.600}\n"
              f"  windows: {windows_result!r:.600}")
    for what, windows_result in unsteady:
        print(f"UNSTEADY {what}: the emulator once gave {windows_result!r:.300}")
    print(f"{len(cases)} definition files, {runs} runs on each platform: "
          f"{len(differences)} differences ({len(unsteady)} runs agreed only when repeated)")
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
