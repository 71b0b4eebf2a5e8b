#!/usr/bin/env python3
"""vozavav-check's SARIF log against its text form, on the same files.

Checks examples/traps.txt, examples/units.txt, the standard input and a set
of files that together draw every kind of finding: the log must hold the same
findings, in the same order, as the text form (rule, level, message, line),
its columns counting code points where the text form counts bytes; every rule
of the log's tool must be drawn by some file; each file's counts in the run's
properties must be those of its summary line, and the invocation's exit code
the exit status.

Usage: sarif_check.py CHECKER EXAMPLES [LOG_DIR]
With LOG_DIR, the logs are also written there, one .sarif file per case, for
.ci/sarif to validate. Exit status 0 when everything agrees, 1 otherwise.
"""

import json
import os
import re
import subprocess
import sys
import tempfile

MAX_LINE_LENGTH = 255
BYTE_ORDER_MARK = b"\xef\xbb\xbf"


def every_kind_files():
    """Files that draw every kind of finding between them, with names and
    columns in UTF-8 so that code points and bytes differ. Only one limit
    can end a file's reading, and a file that defines nothing has nothing
    else, so there are four, and a fifth for the directives in comments."""
    first = (BYTE_ORDER_MARK + b"0 L\xc3\xa4nge\r\n"   # byte-order-mark
             b"2 fr\xc3\xbch\r\n"                     # unit-before-category
             b"0 Gr\xc3\xb6\xc3\x9fe\r\n1 \xc3\xa9t\xc3\xa9 \r\n"  # trailing-blank
             b"1,5 \xc3\xa9\r\n5\tm\xc3\xa8tre\r\n1.5.2 x\r\n1e x\r\n1e4999 x\r\n"
             b"1e400 x\r\n5\r\n"
             b"1 \xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9 x\r\n"
             b"2  zwei\r\n3 \r\n4 000 g\r\n5 a\x01b\r\n7 a\xc2\x9bb\r\n"
             b"6 " + b"\xc3\xa9" * 150 + b"\r\n"
             b"1e-400 null\r\n1e-310 winzig\r\n +7 sieben\r\n"
             b"0 Leer\r\n0 Gr\xc3\xb6\xc3\x9fe\r\n1 g\r\n2 g\r\n"
             b"3 x\r4 y\r\n"                            # lone-cr
             b"5 \x00nul\r\n"                           # binary-data
             b"6 z\x1a text after the end")
    categories = b"".join(b"0 C%d\n1 u\n" % i for i in range(1, 22))
    units = b"0 C\n" + b"".join(b"%d u%d\n" % (i, i) for i in range(1, 402))
    directives = (b"0 L\xc3\xa4nge\r\n"
                  b"; vozavav-check: ignore empty-name, n\xc3\xa4me\r\n"  # unknown-kind
                  b"1 \r\n"                                   # empty-name, silenced
                  b"; vozavav-check: ign\xc3\xb6re x\r\n"      # bad-directive
                  b"; vozavav-check: ignore digit-name\r\n"     # unused-ignore
                  b"2 \xc3\xa9\r\n")
    return [("every-kind.txt", first), ("categories.txt", categories),
            ("units.txt", units), ("empty.txt", b"# nothing defined\r\n"),
            ("directives.txt", directives)]


def converter_lines(data):
    """The lines of `data` as the converter reads them: a line ends at CR LF,
    CR or LF, and a ^Z ends the input."""
    lines = []
    start = 0
    while True:
        match = re.compile(rb"[\r\n\x1a]").search(data, start)
        end = match.start() if match else len(data)
        lines.append(data[start:end])
        if match is None or data[end:end + 1] == b"\x1a":
            return lines
        start = end + (2 if data[end:end + 2] == b"\r\n" else 1)


def code_point_column(line, byte_column):
    """The column in code points of the byte at `byte_column` (from 1) of a
    line: each UTF-8 character counts one, each byte of no character one, a
    byte within a character is at that character's column, and the bytes
    past the first 255, which are not read, count one each."""
    read = line[:MAX_LINE_LENGTH]
    column = 1
    offset = 0
    for character in read.decode("utf-8", errors="surrogateescape"):
        length = len(character.encode("utf-8", errors="surrogateescape"))
        if byte_column - 1 < offset + length:
            return column
        offset += length
        column += 1
    return column + (byte_column - 1 - offset)


FINDING = re.compile(r"^(.*):(\d+):(\d+): (error|warning): (.*) \[([a-z-]+)\]$")
SUMMARY = re.compile(r"^(\d+) errors?, (\d+) warnings?; vozavav would store (\d+) units? "
                     r"in (\d+) categor(?:y|ies)$")


def text_form(output):
    """The findings and summaries of the text form."""
    findings = []
    summaries = []
    for line in output.decode("utf-8").splitlines():
        finding = FINDING.match(line)
        summary = SUMMARY.match(line)
        if finding:
            name, number, column, level, message, rule = finding.groups()
            findings.append((name, int(number), int(column), level, message, rule))
        elif summary:
            summaries.append(tuple(int(count) for count in summary.groups()))
        else:
            raise AssertionError(f"neither a finding nor a summary: {line!r}")
    return findings, summaries


class Comparison:
    def __init__(self):
        self.failures = 0

    def expect(self, condition, case, what):
        if not condition:
            self.failures += 1
            print(f"FAIL [{case}]: {what}", flush=True)
        return condition


def compare(comparison, case, checker, directory, arguments, stdin, contents, log_dir):
    """Runs the checker on `arguments` in both forms and compares them.
    `contents` maps each name the text form gives a file to its bytes.
    Returns the rule ids the log's results hold."""
    def run(extra):
        return subprocess.run([checker] + extra + arguments, cwd=directory, input=stdin,
                              capture_output=True, timeout=60)
    text = run([])
    sarif = run(["--format=sarif"])
    comparison.expect(text.returncode == sarif.returncode and text.stderr == sarif.stderr, case,
                      f"the exit status or standard error differ: {text.returncode} "
                      f"{text.stderr!r}, {sarif.returncode} {sarif.stderr!r}")
    if log_dir:
        with open(os.path.join(log_dir, case + ".sarif"), "wb") as log_file:
            log_file.write(sarif.stdout)
    log = json.loads(sarif.stdout)
    (run_object,) = log["runs"]
    findings, summaries = text_form(text.stdout)
    results = run_object["results"]
    comparison.expect(run_object["columnKind"] == "unicodeCodePoints", case, "no column kind")
    comparison.expect(len(results) == len(findings), case,
                      f"{len(results)} results for {len(findings)} findings")
    for result, (name, line, column, level, message, rule) in zip(results, findings):
        location = result["locations"][0]["physicalLocation"]
        region = location["region"]
        expected_column = code_point_column(converter_lines(contents[name])[line - 1], column)
        got = (result["ruleId"], result["level"], result["message"]["text"],
               region["startLine"], region["startColumn"])
        comparison.expect(got == (rule, level, message, line, expected_column), case,
                          f"{got!r} for {(rule, level, message, line, expected_column)!r}")
        artifact = location["artifactLocation"]
        comparison.expect(("uri" in artifact) == (name != "<stdin>"), case,
                          f"the artifact of {name} is {artifact!r}")
    checks = run_object["properties"]["checks"]
    counted = [(check["errorCount"], check["warningCount"], check["storedUnitCount"],
                check["storedCategoryCount"]) for check in checks]
    comparison.expect(counted == summaries, case, f"{counted!r} for summaries {summaries!r}")
    (invocation,) = run_object["invocations"]
    comparison.expect(invocation["exitCode"] == sarif.returncode
                      and invocation["executionSuccessful"] == (sarif.returncode < 2), case,
                      f"invocation {invocation!r} for exit status {sarif.returncode}")
    rules = [rule["id"] for rule in run_object["tool"]["driver"]["rules"]]
    comparison.expect(all(results[i]["ruleIndex"] == rules.index(results[i]["ruleId"])
                          for i in range(len(results))), case, "a result's ruleIndex is wrong")
    return {result["ruleId"] for result in results}, set(rules)


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__)
        return 2
    checker = os.path.abspath(sys.argv[1])
    examples = os.path.abspath(sys.argv[2])
    log_dir = os.path.abspath(sys.argv[3]) if len(sys.argv) == 4 else None
    comparison = Comparison()
    with tempfile.TemporaryDirectory(prefix="vozavav-sarif-") as directory:
        os.mkdir(os.path.join(directory, "examples"))
        contents = {}
        for name in ("traps.txt", "units.txt"):
            with open(os.path.join(examples, name), "rb") as example:
                contents["examples/" + name] = example.read()
            with open(os.path.join(directory, "examples", name), "wb") as copy:
                copy.write(contents["examples/" + name])
        for name, data in every_kind_files():
            contents[name] = data
            with open(os.path.join(directory, name), "wb") as kind_file:
                kind_file.write(data)
        contents["<stdin>"] = contents["examples/traps.txt"]
        for case, arguments, stdin in [
                ("traps", ["examples/traps.txt"], None),
                ("units", ["examples/units.txt"], None),
                ("stdin", ["-"], contents["examples/traps.txt"]),
                ("every-kind", [name for name, _ in every_kind_files()], None)]:
            drawn, rules = compare(comparison, case, os.path.abspath(checker), directory,
                                   arguments, stdin, contents, log_dir)
            if case == "every-kind":
                comparison.expect(drawn == rules, case,
                                  f"rules never drawn: {sorted(rules - drawn)}")
    if comparison.failures:
        print(f"{comparison.failures} checks failed")
        return 1
    print("the SARIF logs hold what the text form shows")
    return 0


if __name__ == "__main__":
    sys.exit(main())
