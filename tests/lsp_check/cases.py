"""The cases, one function each, taking the checker and the examples'
directory; a failed assertion fails the case."""

import os
import shutil
import subprocess
import tempfile

from .client import TIMEOUT, URI, Server, apply_edits, frame, framed
from .expected import expected_diagnostics, seen


# A file with a finding after a character outside the BMP, so that UTF-16
# units, code points and bytes all differ, and a fix on the same line.
ASTRAL = "0 L\U0001d400ngth\n1 m\U0001d400tre \n5\tx\U0001d400\n"


def case_lifecycle(checker, examples):
    server = Server(checker)
    early = server.request("textDocument/hover", {})
    assert early["error"]["code"] == -32002, early
    server.notify("textDocument/didOpen", {})  # before initialize: passed over
    result = server.initialize()
    assert result["capabilities"]["positionEncoding"] == "utf-16", result
    assert result["capabilities"]["textDocumentSync"]["change"] == 2, result
    assert server.request("initialize", {"capabilities": {}})["error"]["code"] == -32600
    assert server.request("vozavav/unknown", {})["error"]["code"] == -32601
    server.notify("vozavav/unknown")  # no answer: the next reply is the next request's
    server.notify("$/cancelRequest", {"id": 1})
    assert server.result("shutdown") is None
    assert server.request("textDocument/hover", {})["error"]["code"] == -32600
    assert server.finish(shutdown=False) == 0
    # Without shutdown, exit and the end of input give 1.
    server = Server(checker)
    server.initialize()
    assert server.finish(shutdown=False) == 1
    server = Server(checker)
    server.initialize()
    server.process.stdin.close()
    assert server.process.wait(timeout=TIMEOUT) == 1


def case_bad_input(checker, examples):
    server = Server(checker)
    server.initialize()
    server.open("0 L\n1 m\n")
    header_only = b"Content-Length: nine\r\n\r\n{}"
    rows = [
        # (what is sent, the error code of the reply, or None: dropped, on stderr)
        (b"Content-Length: 5\r\n\r\n{\"a\":", -32700),  # the body is cut short
        (header_only, None),
        (b"Content-Type: x\r\n\r\n{}", None),  # no Content-Length
        (frame("not an object"), -32600),
        (frame({"jsonrpc": "2.0", "id": 1.5, "method": "shutdown"}), -32600),
        (frame({"jsonrpc": "2.0", "id": 7, "method": "textDocument/hover",
                "params": {"textDocument": {"uri": URI}}}), -32602),  # no position
        (frame({"jsonrpc": "2.0", "id": 8, "method": "textDocument/hover",
                "params": {"textDocument": {"uri": URI},
                           "position": {"line": "0", "character": 0}}}), -32602),
        (frame({"jsonrpc": "2.0", "id": 9, "method": "textDocument/documentSymbol",
                "params": {"textDocument": {"uri": "file:///none"}}}), -32602),
        (b"Content-Length: 3\r\n\r\nnot JSON", -32700),
        # JSON nested deeper than a copy of it could recurse.
        (framed(b'{"jsonrpc": "2.0", "method": "workspace/didChangeConfiguration", '
                b'"params": {"settings": {"ignore": [' + b"[" * 10**6 + b"]" * 10**6 + b"]}}}"),
         None),
    ]
    for data, code in rows:
        server.send_raw(data)
        if code is not None:
            reply = server.answer()
            assert reply.get("error", {}).get("code") == code, (data, reply)
        # Whatever came before, the server answers the next request.
        assert server.result("textDocument/documentSymbol",
                             {"textDocument": {"uri": URI}})[0]["name"] == "L", data
    # A change whose range lies past the end is passed over, the text kept.
    server.notify("textDocument/didChange", {
        "textDocument": {"uri": URI, "version": 2},
        "contentChanges": [{"range": {"start": {"line": 9, "character": 0},
                                      "end": {"line": 9, "character": 0}}, "text": "x"}]})
    hover = server.result("textDocument/hover", {"textDocument": {"uri": URI},
                                                 "position": {"line": 9, "character": 0}})
    assert hover is None, hover
    assert len(server.result("textDocument/documentSymbol",
                             {"textDocument": {"uri": URI}})[0]["children"]) == 1
    # A 64 MiB document is refused whole, and not kept.
    big = "0 C\n" + "1 u\n" * (16 * 1024 * 1024)
    server.open(big, uri="file:///big.txt")
    assert server.request("textDocument/diagnostic", {"textDocument": {
        "uri": "file:///big.txt"}})["error"]["code"] == -32602
    # A flood of changes is checked once they are all read, the last version.
    flood = b"".join(frame({"jsonrpc": "2.0", "method": "textDocument/didChange", "params": {
        "textDocument": {"uri": URI, "version": 10 + i},
        "contentChanges": [{"text": "# comment\n" * (i % 50) + "5\tx\n"}]}})
        for i in range(5000))
    server.send_raw(flood)
    codes = [d["code"] for d in server.published(version=5009)["diagnostics"]]
    assert codes == ["tab-separator", "empty-table"], codes
    assert server.peak_memory_kib() < 200 * 1024, server.peak_memory_kib()
    assert server.finish() == 0
    errors = server.stderr.decode()
    for said in ["a Content-Length that is not a decimal number", "a header without Content-Length",
                 "a range from line 9 to line 9", "more than the 33554432 taken"]:
        assert said in errors, (said, errors)
    assert all(line.startswith("vozavav-check: ") for line in errors.splitlines()), errors


def case_sync(checker, examples):
    server = Server(checker)
    server.initialize()
    server.open("0 L\n1 m\n")
    assert server.published(version=1)["diagnostics"] == []
    # Incremental: a tab for the space of line 2, then a CR LF line added.
    server.notify("textDocument/didChange", {
        "textDocument": {"uri": URI, "version": 2},
        "contentChanges": [
            {"range": {"start": {"line": 1, "character": 1},
                       "end": {"line": 1, "character": 2}}, "rangeLength": 1, "text": "\t"},
            {"range": {"start": {"line": 2, "character": 0},
                       "end": {"line": 2, "character": 0}}, "text": "2\r\n"}]})
    published = server.published(version=2)
    assert seen(published["diagnostics"]) == expected_diagnostics(
        checker, "0 L\n1\tm\n2\r\n", "utf-16"), published
    assert [d["code"] for d in published["diagnostics"]] == [
        "empty-category", "tab-separator", "no-space"], published
    # The whole text, then a close, which clears the diagnostics.
    server.notify("textDocument/didChange", {"textDocument": {"uri": URI, "version": 3},
                                             "contentChanges": [{"text": "0 L\n"}]})
    assert [d["code"] for d in server.published(version=3)["diagnostics"]] == ["empty-category"]
    server.notify("textDocument/didSave", {"textDocument": {"uri": URI}})
    server.notify("textDocument/didClose", {"textDocument": {"uri": URI}})
    assert server.published()["diagnostics"] == []
    assert server.finish() == 0


def case_diagnostics(checker, examples):
    with open(os.path.join(examples, "traps.txt"), "rb") as file:
        traps = file.read().decode("utf-8")
    for text in [traps, ASTRAL]:
        for encodings, encoding in [(None, "utf-16"), (["utf-8", "utf-16"], "utf-8")]:
            server = Server(checker)
            assert server.initialize(encodings)["capabilities"]["positionEncoding"] == encoding
            server.open(text)
            pushed = server.published(version=1)
            expected = expected_diagnostics(checker, text, encoding)
            assert seen(pushed["diagnostics"]) == expected, (pushed, expected)
            assert seen(server.pulled()) == expected
            assert all(d["source"] == "vozavav-check" and d["severity"] in (1, 2)
                       for d in pushed["diagnostics"])
            assert server.finish() == 0


def case_fixes(checker, examples):
    server = Server(checker)
    server.initialize()
    server.open(ASTRAL)
    server.published(version=1)
    # Neovim 0.7.2 sends the cursor's byte column: the line is what counts.
    actions = server.result("textDocument/codeAction", {
        "textDocument": {"uri": URI},
        "range": {"start": {"line": 2, "character": 9}, "end": {"line": 2, "character": 9}},
        "context": {"diagnostics": []}})
    preferred = [a for a in actions if a.get("isPreferred")]
    assert [a["kind"] for a in preferred] == ["quickfix"], actions
    assert preferred[0]["title"].startswith("leave one space"), preferred
    fixed = apply_edits(ASTRAL, preferred[0]["edit"]["changes"][URI])
    assert fixed == ASTRAL.replace("\t", " ").encode("utf-8"), fixed
    titles = [a["title"] for a in actions]
    assert "Fix every tab-separator in this file" in titles, titles
    # Fixing all gives --fix's bytes.
    with open(os.path.join(examples, "traps.txt"), "rb") as file:
        traps = file.read()
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "traps.txt")
        shutil.copy(os.path.join(examples, "traps.txt"), path)
        subprocess.run([checker, "--fix", path], capture_output=True)
        with open(path, "rb") as file:
            by_fix = file.read()
    server.open(traps.decode("utf-8"), uri="file:///traps.txt")
    actions = server.result("textDocument/codeAction", {
        "textDocument": {"uri": "file:///traps.txt"},
        "range": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 0}},
        "context": {"diagnostics": [], "only": ["source.fixAll"]}})
    assert [a["kind"] for a in actions] == ["source.fixAll.vozavav"], actions
    fixed = apply_edits(traps.decode("utf-8"), actions[0]["edit"]["changes"]["file:///traps.txt"])
    assert by_fix != traps and fixed == by_fix, (fixed, by_fix)
    assert server.finish() == 0


def ignore_actions(server, line):
    """The "Ignore RULE on this line" actions offered for line `line`, by title."""
    actions = server.result("textDocument/codeAction", {
        "textDocument": {"uri": URI},
        "range": {"start": {"line": line, "character": 0}, "end": {"line": line, "character": 0}},
        "context": {"diagnostics": []}})
    return {a["title"]: a for a in actions if a["title"].startswith("Ignore ")}


def case_ignore_on_line(checker, examples):
    # Line 3 has two warnings, one with a fix, under a directive whose list
    # of names ends after a character outside the BMP, blanks after it; line
    # 4 an error; line 5 a warning and no directive above.
    mark = "; vozavav-check: ignore \U0001d400"
    original = f"0 L\n{mark}   \n1  m\U0001d400tre of a long name\n2\n1 \U0001d400n \n"
    both = original.replace(mark, mark + ", leading-blank, name-too-long")
    steps = [  # (line, rule, the text after the action)
        (2, "leading-blank", original.replace(mark, mark + ", leading-blank")),
        (2, "name-too-long", both),
        (4, "trailing-blank", both.replace("2\n", "2\n; vozavav-check: ignore trailing-blank\n")),
    ]
    for encoding in ["utf-16", "utf-8"]:
        server = Server(checker)
        server.initialize([encoding])
        text = original
        server.open(text)
        codes = [d["code"] for d in server.published(version=1)["diagnostics"]]
        assert codes == ["unknown-kind", "leading-blank", "name-too-long", "no-space",
                         "trailing-blank"], codes
        assert ignore_actions(server, 3) == {}  # no-space is an error
        for version, (line, rule, after) in enumerate(steps, start=2):
            action = ignore_actions(server, line)[f"Ignore {rule} on this line"]
            assert action["kind"] == "quickfix" and not action.get("isPreferred"), action
            assert action["diagnostics"][0]["code"] == rule, action
            edits = action["edit"]["changes"][URI]
            assert apply_edits(text, edits, encoding) == after.encode("utf-8"), (edits, after)
            text = after
            server.notify("textDocument/didChange", {
                "textDocument": {"uri": URI, "version": version},
                "contentChanges": [{"text": text}]})
            published = server.published(version=version)["diagnostics"]
            assert seen(published) == expected_diagnostics(checker, text, encoding), published
            codes = [d["code"] for d in published]
            assert rule not in codes and "unused-ignore" not in codes, published
        assert server.finish() == 0
    # The server's diagnostics follow an ignore-file directive as the checker does.
    server = Server(checker)
    server.initialize()
    text = "0 L\n1 m \n; vozavav-check: ignore-file trailing-blank\n1 n \n"
    server.open(text)
    published = server.published(version=1)["diagnostics"]
    assert published == [] and expected_diagnostics(checker, text, "utf-16") == [], published
    assert server.finish() == 0


def case_hover_and_symbols(checker, examples):
    server = Server(checker)
    server.initialize()
    server.open("0 Length\n1.00 metre\n0.30000000000000001 kilometre per hour \n0 Mass\n"
                "1.0000000000000000000002 g\n")
    server.published(version=1)

    def hover(line, character):
        result = server.result("textDocument/hover", {"textDocument": {"uri": URI},
                                                      "position": {"line": line,
                                                                   "character": character}})
        return result and result["contents"]["value"]

    rows = [
        (0, 0, ["category \"Length\": record 1 of 5 in vara.uni, at byte 0",
                "category number: 0"]),
        (1, 0, ["unit \"metre\": record 3 of 5", "factor: 1 (the shortest", "as written",
                "category number: 1 (\"Length\", line 1)"]),
        (2, 0, ["record 4 of 5 in vara.uni, at byte 78", "(16 bytes), cut at 16 bytes: \"ur \"",
                "factor: 0.3 (", "written 0.30000000000000001, which differs from it from its "
                "17th significant digit on"]),
        (2, 37, ["name-too-long: Only the first 16 bytes"]),
        (4, 0, ["factor: 1 (", "from its 23rd significant digit on", "category number: 2"]),
    ]
    for line, character, parts in rows:
        text = hover(line, character)
        for part in parts:
            assert part in text, (line, part, text)
    symbols = server.result("textDocument/documentSymbol", {"textDocument": {"uri": URI}})
    assert [(s["name"], [c["name"] for c in s["children"]]) for s in symbols] == [
        ("Length", ["metre", "kilometre per ho"]), ("Mass", ["g"])], symbols
    assert symbols[0]["children"][0]["selectionRange"] == {
        "start": {"line": 1, "character": 5}, "end": {"line": 1, "character": 10}}
    assert server.finish() == 0


def case_settings(checker, examples):
    text = "0 L\n1 m \n5\tx\n"
    server = Server(checker)
    server.initialize(options={"ignore": ["trailing-blank"]})
    server.open(text)
    expected = expected_diagnostics(checker, text, "utf-16", ["--ignore=trailing-blank"])
    assert seen(server.published(version=1)["diagnostics"]) == expected
    # A setting left out keeps its value, as after an empty object.
    server.notify("workspace/didChangeConfiguration", {"settings": {}})
    server.notify("workspace/didChangeConfiguration",
                  {"settings": {"vozavav-check": {"strict": True}}})
    published = server.published(version=1)
    assert [(d["code"], d["severity"]) for d in published["diagnostics"]] == [
        ("tab-separator", 1)], published
    server.notify("workspace/didChangeConfiguration", {"settings": {"ignore": []}})
    published = server.published(version=1)
    assert [(d["code"], d["severity"]) for d in published["diagnostics"]] == [
        ("trailing-blank", 1), ("tab-separator", 1)], published
    server.notify("workspace/didChangeConfiguration", {"settings": {"ignore": ["no-space"]}})
    assert server.finish() == 0
    assert b"'no-space' is an error, which cannot be ignored" in server.stderr


CASES = [case_lifecycle, case_bad_input, case_sync, case_diagnostics, case_fixes,
         case_ignore_on_line, case_hover_and_symbols, case_settings]
