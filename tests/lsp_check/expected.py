"""What the server must say of a text: the checker's SARIF log and text
form of the same bytes."""

import json
import os
import subprocess
import tempfile


def sarif_findings(checker, data, arguments=()):
    """(rule, line, code-point column, message) of the checker's SARIF log
    of `data`, with the text form's byte columns beside them."""
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "units.txt")
        with open(path, "wb") as file:
            file.write(data)
        log = json.loads(subprocess.run([checker, "--format=sarif", *arguments, path],
                                        capture_output=True).stdout)
        text = subprocess.run([checker, *arguments, path], capture_output=True).stdout
    columns = [int(line.split(b":")[2]) for line in text.splitlines()[:-1]]
    results = log["runs"][0]["results"]
    return [(r["ruleId"], r["locations"][0]["physicalLocation"]["region"]["startLine"],
             r["locations"][0]["physicalLocation"]["region"]["startColumn"],
             r["message"]["text"], column) for r, column in zip(results, columns)]


def expected_diagnostics(checker, text, encoding, arguments=()):
    """What the diagnostics of `text` must be, from the SARIF log and the text
    form: rule, line from 0, and start character in `encoding`."""
    lines = text.encode("utf-8").splitlines()
    expected = []
    for rule, line, column, message, byte_column in sarif_findings(
            checker, text.encode("utf-8"), arguments):
        if encoding == "utf-8":
            # Bytes, from the text form; a column within a character is
            # at that character's start.
            before = lines[line - 1][:byte_column - 1] if line <= len(lines) else b""
            character = len(before.decode("utf-8", errors="ignore").encode("utf-8"))
        else:
            before = lines[line - 1].decode("utf-8")[:column - 1] if line <= len(lines) else ""
            character = len(before.encode("utf-16-le")) // 2
        expected.append((rule, line - 1, character, message))
    return expected


def seen(diagnostics):
    return [(d["code"], d["range"]["start"]["line"], d["range"]["start"]["character"],
             d["message"]) for d in diagnostics]
