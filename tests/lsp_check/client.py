"""The client's side: a server process and the messages it exchanges."""

import json
import queue
import subprocess
import threading

URI = "file:///tmp/units.txt"
TIMEOUT = 30


def framed(body):
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


def frame(message):
    return framed(json.dumps(message).encode("utf-8"))


class Server:
    """One server process, its messages read by a thread of their own."""

    def __init__(self, checker):
        self.process = subprocess.Popen([checker, "--lsp"], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.messages = queue.Queue()
        self.notifications = []
        self.next_id = 100
        self.stderr = b""
        threading.Thread(target=self._read, daemon=True).start()
        self.error_reader = threading.Thread(target=self._read_errors, daemon=True)
        self.error_reader.start()

    def _read(self):
        out = self.process.stdout
        while True:
            header = b""
            while not header.endswith(b"\r\n\r\n"):
                byte = out.read(1)
                if not byte:
                    self.messages.put(None)
                    return
                header += byte
            fields = dict(line.split(b": ", 1) for line in header.strip().split(b"\r\n"))
            self.messages.put(json.loads(out.read(int(fields[b"Content-Length"]))))

    def _read_errors(self):
        self.stderr = self.process.stderr.read()

    def send_raw(self, data):
        self.process.stdin.write(data)
        self.process.stdin.flush()

    def notify(self, method, params=None):
        self.send_raw(frame({"jsonrpc": "2.0", "method": method, "params": params or {}}))

    def receive(self):
        message = self.messages.get(timeout=TIMEOUT)
        if message is None:
            raise AssertionError("the server closed its output")
        return message

    def answer(self):
        """The next message that is no notification."""
        while True:
            message = self.receive()
            if "method" not in message:
                return message
            self.notifications.append(message)

    def reply_to(self, request_id):
        """The response to `request_id`; notifications before it are kept."""
        while True:
            message = self.receive()
            if message.get("id") == request_id and "method" not in message:
                return message
            self.notifications.append(message)

    def request(self, method, params=None, raw=None):
        self.next_id += 1
        message = {"jsonrpc": "2.0", "id": self.next_id, "method": method}
        if params is not None:
            message["params"] = params
        self.send_raw(raw(message) if raw else frame(message))
        return self.reply_to(self.next_id)

    def result(self, method, params=None):
        reply = self.request(method, params)
        if "error" in reply:
            raise AssertionError(f"{method}: {reply['error']}")
        return reply["result"]

    def initialize(self, encodings=None, options=None):
        capabilities = {"general": {"positionEncodings": encodings}} if encodings else {}
        params = {"processId": None, "rootUri": None, "capabilities": capabilities}
        if options is not None:
            params["initializationOptions"] = options
        result = self.result("initialize", params)
        self.notify("initialized")
        return result

    def open(self, text, uri=URI, version=1):
        self.notify("textDocument/didOpen", {"textDocument": {
            "uri": uri, "languageId": "vozavav", "version": version, "text": text}})

    def published(self, version=None):
        """The next diagnostics published (for `version`, if given)."""
        while True:
            kept = [m for m in self.notifications
                    if m.get("method") == "textDocument/publishDiagnostics"]
            for message in kept:
                self.notifications.remove(message)
                if version is None or message["params"].get("version") == version:
                    return message["params"]
            self.notifications.append(self.receive())

    def pulled(self, uri=URI):
        return self.result("textDocument/diagnostic", {"textDocument": {"uri": uri}})["items"]

    def finish(self, shutdown=True):
        if shutdown:
            self.result("shutdown")
        self.notify("exit")
        status = self.process.wait(timeout=TIMEOUT)
        self.error_reader.join(timeout=TIMEOUT)
        return status

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()

    def peak_memory_kib(self):
        with open(f"/proc/{self.process.pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return 0


def apply_edits(text, edits, encoding="utf-16"):
    """`text` with the LSP text edits made, positions counted in `encoding`."""
    data = text.encode("utf-8")
    lines = data.splitlines(keepends=True) or [b""]
    if data.endswith((b"\n", b"\r")):
        lines.append(b"")
    starts = [0]
    for line in lines:
        starts.append(starts[-1] + len(line))

    def offset(position):
        start = starts[position["line"]]
        line = lines[position["line"]].rstrip(b"\r\n").decode("utf-8")
        if encoding == "utf-8":
            return start + position["character"]
        units = line.encode("utf-16-le")[:2 * position["character"]]
        return start + len(units.decode("utf-16-le").encode("utf-8"))

    placed = sorted(((offset(e["range"]["start"]), offset(e["range"]["end"]), e["newText"])
                     for e in edits), reverse=True)
    for start, end, new in placed:
        data = data[:start] + new.encode("utf-8") + data[end:]
    return data
