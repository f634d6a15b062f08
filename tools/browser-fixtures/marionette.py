"""Drives Firefox through Marionette, its own remote protocol, on 127.0.0.1 only.

Usage: marionette.py <port> <script.js> [<script.js> ...]
Each script runs in Firefox's privileged (chrome) context as the body of an async
function; what it returns is printed. Firefox is asked to quit at the end.
"""
import json
import socket
import sys
import time


class Marionette:
    def __init__(self, port):
        deadline = time.time() + 60
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port))
                break
            except OSError:
                if time.time() > deadline:
                    raise SystemExit("Firefox did not open its Marionette port")
                time.sleep(0.5)
        self.buffer = b""
        self.next_id = 0
        self.read()  # the server's greeting

    def read(self):
        while b":" not in self.buffer:
            self.buffer += self.sock.recv(65536)
        size, rest = self.buffer.split(b":", 1)
        while len(rest) < int(size):
            rest += self.sock.recv(65536)
        self.buffer = rest[int(size):]
        return json.loads(rest[:int(size)])

    def call(self, name, params=None):
        self.next_id += 1
        body = json.dumps([0, self.next_id, name, params or {}]).encode()
        self.sock.sendall(str(len(body)).encode() + b":" + body)
        while True:
            answer = self.read()
            if answer[0] == 1 and answer[1] == self.next_id:
                if answer[2]:
                    raise SystemExit(f"{name}: {answer[2]}")
                return answer[3]


def main():
    client = Marionette(int(sys.argv[1]))
    client.call("WebDriver:NewSession", {"capabilities": {}})
    client.call("Marionette:SetContext", {"value": "chrome"})
    for path in sys.argv[2:]:
        body = open(path).read()
        script = ("const done = arguments[arguments.length - 1];"
                  "(async () => {" + body + "})().then(done, e => done('error: ' + e));")
        value = client.call("WebDriver:ExecuteAsyncScript",
                            {"script": script, "args": [], "scriptTimeout": 60000})
        print(json.dumps(value.get("value")))
        if str(value.get("value")).startswith("error: "):
            client.call("Marionette:Quit", {"flags": ["eAttemptQuit"]})
            raise SystemExit(f"{path} failed")
    try:
        client.call("Marionette:Quit", {"flags": ["eAttemptQuit"]})
    except (SystemExit, OSError):
        pass


main()
