#!/usr/bin/env python3
"""Runs the Windows vozavav-check --lsp (through an emulator such as Wine) and
the same program built for this host on one recorded exchange with an editor,
read from a file as standard input: initialize, open a document, ask for the
code actions of a line, shut down and exit. Both must exit with status 0 and
answer with the same message bodies, byte for byte but for the document's
URI, which is a Windows one there and a POSIX one here, each framed as the
protocol frames it (no CR added to the header's line ends).

Usage: lsp_platforms.py --host DIR --windows DIR -- EMULATOR [ARGUMENT...]
Exit status 0 when nothing differs, 1 otherwise.
"""

import argparse
import json
import re
import sys
import tempfile
from pathlib import Path

from wine_session import run_waiting

URIS = {"host": "file:///home/user/units.txt", "windows": "file:///c%3A/Users/user/units.txt"}
# Under a directive, a line with two warnings, one with a fix, and a
# character outside the BMP; then an error.
TEXT = ("0 L\r\n; vozavav-check: ignore name-too-long\r\n1  m\U0001d400tre of a long name\r\n"
        "5\tx\r\n")


def frame(message):
    body = json.dumps(message).encode("utf-8")
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


def exchange(uri):
    """The bytes the editor sends, for a document at `uri`."""
    line = {"line": 2, "character": 0}
    return b"".join(frame(m) for m in [
        {"jsonrpc": "2.0", "id": 1, "method": "initialize",
         "params": {"processId": None, "rootUri": None, "capabilities": {}}},
        {"jsonrpc": "2.0", "method": "initialized", "params": {}},
        {"jsonrpc": "2.0", "method": "textDocument/didOpen", "params": {"textDocument": {
            "uri": uri, "languageId": "vozavav", "version": 1, "text": TEXT}}},
        {"jsonrpc": "2.0", "id": 2, "method": "textDocument/codeAction",
         "params": {"textDocument": {"uri": uri}, "range": {"start": line, "end": line},
                    "context": {"diagnostics": []}}},
        {"jsonrpc": "2.0", "id": 3, "method": "shutdown"},
        {"jsonrpc": "2.0", "method": "exit"},
    ])


def bodies(output):
    """The message bodies of `output`, read as strictly as the protocol frames
    them; a ValueError for anything else."""
    found = []
    while output:
        header = re.match(rb"Content-Length: (\d+)\r\n\r\n", output)
        if header is None:
            raise ValueError(f"not a header: {output[:60]!r}")
        end = header.end() + int(header.group(1))
        if end > len(output):
            raise ValueError("a body cut short")
        found.append(output[header.end():end])
        output = output[end:]
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", type=Path, required=True)
    parser.add_argument("--windows", type=Path, required=True)
    parser.add_argument("emulator", nargs="+")
    options = parser.parse_args()
    commands = {
        "host": [str(options.host / "vozavav-check"), "--lsp"],
        "windows": [*options.emulator, str(options.windows / "vozavav-check.exe"), "--lsp"],
    }
    failures = []
    replies = {}
    for system, command in commands.items():
        with tempfile.TemporaryFile() as sent:
            sent.write(exchange(URIS[system]))
            sent.seek(0)
            status, out, err = run_waiting(command, timeout=300, stdin=sent)
        if status != 0:
            failures.append(f"{system}: exit status {status}, stderr {err!r}")
        try:
            replies[system] = [b.replace(URIS[system].encode(), b"URI") for b in bodies(out)]
        except ValueError as error:
            failures.append(f"{system}: {error}, stderr {err!r}")
            continue
        answered = {r.get("id"): r for r in map(json.loads, replies[system]) if "id" in r}
        titles = [a["title"] for a in answered.get(2, {}).get("result", [])]
        if sorted(answered) != [1, 2, 3] or "Ignore leading-blank on this line" not in titles:
            failures.append(f"{system}: not the replies expected: {out!r}")
    if len(replies) == 2 and replies["host"] != replies["windows"]:
        failures.append(f"the replies differ:\nhost:    {replies['host']}\n"
                        f"windows: {replies['windows']}")
    for failure in failures:
        print(failure)
    if not failures:
        print("vozavav-check --lsp answers the same on both systems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
