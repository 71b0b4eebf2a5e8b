#!/usr/bin/env python3
"""Times the language server's re-check of a document after each change.

  lsp.py CHECKER FILE CHANGES

Starts `CHECKER --lsp`, opens FILE and sends CHANGES edits of one character
of its middle line, one at a time, each put back by the next (so the text
really changes and keeps its size). Prints the median, in seconds, of the
time from writing each didChange to reading its publishDiagnostics.
"""
import json
import re
import statistics
import subprocess
import sys
import time

URI = "file:///bench/units.txt"


def send(process, message):
    body = json.dumps(message).encode()
    process.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
    process.stdin.flush()


def receive(process):
    """The next message's body, unparsed: the client's JSON parsing is left out of the time."""
    length = None
    while True:
        line = process.stdout.readline()
        if not line:
            sys.exit("lsp.py: the server closed its output")
        if line == b"\r\n":
            break
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value)
    return process.stdout.read(length)


def published(process, version):
    """Waits for the diagnostics of `version`."""
    while True:
        body = receive(process)
        if b"textDocument/publishDiagnostics" not in body:
            continue
        # The server's members are in name order: the version comes last.
        found = re.search(rb'"version":(\d+)\}\}$', body)
        if found and int(found.group(1)) == version:
            return


def main():
    checker, path, changes = sys.argv[1], sys.argv[2], int(sys.argv[3])
    text = open(path, encoding="utf-8", newline="").read()
    lines = text.split("\n")
    middle = len(lines) // 2
    first = lines[middle][:1]
    other = "9" if first != "9" else "8"
    process = subprocess.Popen([checker, "--lsp"], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE)
    send(process, {"jsonrpc": "2.0", "id": 1, "method": "initialize",
                   "params": {"processId": None, "rootUri": None, "capabilities": {}}})
    receive(process)
    send(process, {"jsonrpc": "2.0", "method": "initialized", "params": {}})
    send(process, {"jsonrpc": "2.0", "method": "textDocument/didOpen", "params": {
        "textDocument": {"uri": URI, "languageId": "vozavav", "version": 1, "text": text}}})
    published(process, 1)
    times = []
    for version in range(2, changes + 2):
        edit = {"range": {"start": {"line": middle, "character": 0},
                          "end": {"line": middle, "character": 1}},
                "text": other if version % 2 == 0 else first}
        message = {"jsonrpc": "2.0", "method": "textDocument/didChange", "params": {
            "textDocument": {"uri": URI, "version": version}, "contentChanges": [edit]}}
        start = time.perf_counter()
        send(process, message)
        published(process, version)
        times.append(time.perf_counter() - start)
    send(process, {"jsonrpc": "2.0", "id": 2, "method": "shutdown"})
    receive(process)
    send(process, {"jsonrpc": "2.0", "method": "exit"})
    process.wait()
    print(statistics.median(times))


if __name__ == "__main__":
    main()
