#!/usr/bin/env python3
"""vozavav-check --lsp under a real editor: Neovim's built-in client or
Emacs with eglot, run headless on scripts of their own (tests/editors/).

For each file (examples/traps.txt, and a file whose names hold characters
outside ASCII and outside the BMP before its findings) the editor opens it,
takes the diagnostics, applies a quick fix and fixing all through its own
code-action command, saves, and asks for the outline and hover. This script
judges what it saw: the diagnostics against the SARIF log of the same bytes,
the quick fix's bytes, the saved bytes against --fix, and the outline and
hover against the table that vozavav writes from the saved file.

Usage: editor_check.py neovim|eglot CHECKER CONVERTER EXAMPLES
Exit status 0 when every check passes, 1 otherwise, 77 (SKIPPED) when the
editor is not installed.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
TIMEOUT = 30
SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "editors")
EGLOT_PACKAGES = "/usr/share/emacs/site-lisp/elpa"
RECORD = 26

# Names with characters of two and four UTF-8 bytes (U+1D11E is two UTF-16
# units and one code point) before each finding.
NAMES = ("0 L\u00e4nge \U0001d11e\n1 m\u00e8tre\U0001d11e \n"
         "0.5 \U0001d11e\U0001d11e demi\u00e8me note tr\u00e8s longue\n"
         "2 z\U0001d11e\x01x\n4\tn\u00e9\U0001d11e \n").encode("utf-8")

# SARIF's level of each severity as the editors keep it (Neovim's
# vim.diagnostic.severity, Flymake's types of eglot's diagnostics).
LEVELS = {1: "error", 2: "warning", "eglot-error": "error", "eglot-warning": "warning"}

# What a quick fix does to the line of its finding, by kind of finding.
QUICK_FIXES = {
    "tab-separator": lambda line: line.replace(b"\t", b" ", 1),
    "trailing-blank": lambda line: line.rstrip(b" "),
}


def editor_command(editor):
    """The command that runs `editor` on its script, or None without it."""
    if editor == "neovim":
        nvim = shutil.which("nvim")
        return nvim and [nvim, "--headless", "--clean", "-n",
                         "-c", "luafile " + os.path.join(SCRIPTS, "neovim.lua")]
    emacs = shutil.which("emacs")
    has_eglot = os.path.isdir(EGLOT_PACKAGES) and any(
        name.startswith("eglot-") for name in os.listdir(EGLOT_PACKAGES))
    return emacs and has_eglot and [emacs, "--batch", "-Q", "-l",
                                    os.path.join(SCRIPTS, "eglot.el")]


def expected_diagnostics(checker, path):
    """(rule, line from 0, column in code points from 0) of the SARIF log."""
    log = json.loads(subprocess.run([checker, "--format=sarif", path], capture_output=True,
                                    timeout=TIMEOUT).stdout)
    found = []
    for result in log["runs"][0]["results"]:
        region = result["locations"][0]["physicalLocation"]["region"]
        found.append((result["ruleId"], region["startLine"] - 1, region["startColumn"] - 1,
                      result["level"]))
    return sorted(found)


def utf16_units(line, code_points):
    return len(line[:code_points].encode("utf-16-le")) // 2


def table_records(converter, data, directory):
    """The records of the table that vozavav writes from `data`."""
    os.makedirs(directory)
    with open(os.path.join(directory, "units.txt"), "wb") as file:
        file.write(data)
    subprocess.run([converter], cwd=directory, capture_output=True, timeout=TIMEOUT)
    with open(os.path.join(directory, "vara.uni"), "rb") as file:
        table = file.read()
    return [table[i:i + RECORD] for i in range(0, len(table), RECORD)]


def outline_of(records):
    """The outline that the table gives: the units before any category,
    and each category's name with its units' names, by name (eglot's menu
    puts the units of categories of one name together)."""
    categories = [r for r in records if r[0] == 0 and r[18:] == bytes(8)]
    units = records[len(categories):]
    loose = [stored_name(u) for u in units if u[0] == 0]
    grouped = {}
    for number, category in enumerate(categories, 1):
        grouped.setdefault(stored_name(category), []).extend(
            stored_name(u) for u in units if u[0] == number)
    return loose, grouped


def stored_name(record):
    """A record's name as the outline shows it: a control character as
    <U+XXXX>, a byte that begins no UTF-8 character as <XX>."""
    name, shown = record[2:2 + record[1]], ""
    while name:
        for size in (1, 2, 3, 4):
            try:
                character = name[:size].decode("utf-8")
                break
            except UnicodeDecodeError:
                character = None
        if character is None:
            shown, name = shown + f"<{name[0]:02X}>", name[1:]
            continue
        code = ord(character)
        shown += f"<U+{code:04X}>" if code < 0x20 or 0x7f <= code < 0xa0 else character
        name = name[len(character.encode("utf-8")):]
    return shown or "(empty name)"


def seen_outline(editor, symbols):
    """The editor's outline in outline_of's form."""
    loose, grouped = [], {}
    if editor == "neovim":
        for symbol in symbols:
            if symbol["kind"] == 22:  # EnumMember: a unit before any category
                loose.append(symbol["name"])
            else:
                grouped.setdefault(symbol["name"], []).extend(
                    c["name"] for c in symbol.get("children", []))
        return loose, grouped
    for kind, container, name, _ in symbols:
        if container:
            grouped.setdefault(container, []).append(name)
        elif kind == "EnumMember":
            loose.append(name)
        else:
            grouped.setdefault(name, [])
    return loose, grouped


def check_file(editor, command, checker, converter, data, rule, directory):
    """Runs the editor on `data`, fixing `rule` first; returns the report."""
    path = os.path.join(directory, "units.txt")
    with open(path, "wb") as file:
        file.write(data)
    expected = expected_diagnostics(checker, path)
    environment = dict(os.environ, VOZAVAV_CHECK=checker, EDITOR_FILE=path, EDITOR_RULE=rule,
                       EDITOR_QUICKFIXED=os.path.join(directory, "quickfixed"),
                       EDITOR_REPORT=os.path.join(directory, "report.json"),
                       EGLOT_PACKAGES=EGLOT_PACKAGES, HOME=directory)
    started = time.monotonic()
    run = subprocess.run(command, env=environment, capture_output=True, timeout=TIMEOUT,
                         stdin=subprocess.DEVNULL, cwd=directory)
    seconds = time.monotonic() - started
    assert run.returncode == 0, (run.returncode, run.stderr.decode(errors="replace")[-3000:])
    with open(environment["EDITOR_REPORT"]) as file:
        report = json.load(file)
    report["seconds"] = seconds

    # Positions: nothing but UTF-16 is offered by either client.
    assert report["serverEncoding"] == "utf-16", report["serverEncoding"]
    lines = data.decode("utf-8").splitlines()
    got = sorted((d["code"], d["line"], d["codePointColumn"], LEVELS[d["severity"]])
                 for d in report["diagnostics"])
    assert got == expected, (got, expected)
    for d in report["diagnostics"]:
        line = lines[d["line"]]
        if "byteColumn" in d:  # Neovim keeps bytes
            assert d["byteColumn"] == len(line[:d["codePointColumn"]].encode("utf-8")), d
        if "character" in d:  # eglot keeps the UTF-16 units it was sent
            assert d["character"] == utf16_units(line, d["codePointColumn"]), d

    # The quick fix changes the line of its finding, as the fix does.
    with open(environment["EDITOR_QUICKFIXED"], "rb") as file:
        quickfixed = file.read()
    byte_lines = data.splitlines(keepends=True)
    target = report["quickfixAt"]["line"]
    byte_lines[target] = QUICK_FIXES[rule](byte_lines[target].rstrip(b"\n")) + b"\n"
    assert quickfixed == b"".join(byte_lines), (quickfixed, b"".join(byte_lines))

    # Fixing all and saving gives the bytes that --fix writes.
    copy = os.path.join(directory, "copy.txt")
    with open(copy, "wb") as file:
        file.write(quickfixed)
    subprocess.run([checker, "--fix", copy], capture_output=True, timeout=TIMEOUT)
    with open(copy, "rb") as file:
        by_fix = file.read()
    with open(path, "rb") as file:
        saved = file.read()
    assert saved == by_fix and saved != quickfixed, (saved, by_fix)

    # The outline and hover against the table vozavav writes from the file.
    records = table_records(converter, saved, os.path.join(directory, "table"))
    assert seen_outline(editor, report["symbols"]) == outline_of(records), (
        report["symbols"], outline_of(records))
    hover = report["hover"]["text"]
    name = report["hover"]["name"]
    first_unit = len(records) - sum(len(u) for u in outline_of(records)[1].values()) - len(
        outline_of(records)[0])
    number = next(i for i, r in enumerate(records, 1)
                  if i > first_unit and stored_name(r) == name)
    said = (f"unit \"{name}\": record {number} of {len(records)} in vara.uni, "
            f"at byte {(number - 1) * RECORD}")
    assert said in hover and f"name: \"{name}\"" in hover, (said, hover)
    return report


def main():
    editor = sys.argv[1]
    checker, converter, examples = (os.path.abspath(a) for a in sys.argv[2:5])
    command = editor_command(editor)
    if not command:
        print(f"SKIPPED: {'Neovim' if editor == 'neovim' else 'Emacs with eglot'} is not installed")
        return SKIPPED
    with open(os.path.join(examples, "traps.txt"), "rb") as file:
        traps = file.read()
    failures = 0
    for label, data, rule in [("traps.txt", traps, "tab-separator"),
                              ("names outside ASCII", NAMES, "trailing-blank")]:
        with tempfile.TemporaryDirectory() as directory:
            try:
                report = check_file(editor, command, checker, converter, data, rule, directory)
                print(f"ok   {label}: {report['editor']}, {report['seconds']:.2f} s, "
                      f"{len(report['diagnostics'])} diagnostics, positions in "
                      f"{report['serverEncoding']}", flush=True)
            except (AssertionError, OSError, ValueError, KeyError, StopIteration,
                    subprocess.TimeoutExpired) as error:
                failures += 1
                print(f"FAIL {label}: {error!r}"[:6000], flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
