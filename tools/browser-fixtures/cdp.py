"""Drives Chromium through the DevTools protocol on a pipe (fds 3 and 4): no port is opened.

Usage: cdp.py <chromium args...> -- <steps.json>
Each step: {"page": "chrome://settings", "eval": "<expression>"} or {"sleep": seconds}.
The expression may return a promise; its value is printed.
"""
import json
import os
import subprocess
import sys
import time


class Pipe:
    def __init__(self, args):
        to_chrome_r, self.to_chrome = os.pipe()
        self.from_chrome, from_chrome_w = os.pipe()
        # The browser reads commands on fd 3 and writes answers on fd 4.
        def child():
            os.dup2(to_chrome_r, 3)
            os.dup2(from_chrome_w, 4)
        self.proc = subprocess.Popen(args + ["--remote-debugging-pipe"], pass_fds=(3, 4),
                                     preexec_fn=child, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(to_chrome_r)
        os.close(from_chrome_w)
        self.buffer = b""
        self.next_id = 0

    def send(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_chrome, json.dumps(message).encode() + b"\0")
        while True:
            while b"\0" not in self.buffer:
                chunk = os.read(self.from_chrome, 65536)
                if not chunk:
                    raise SystemExit("chromium closed the pipe")
                self.buffer += chunk
            raw, self.buffer = self.buffer.split(b"\0", 1)
            answer = json.loads(raw)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise SystemExit(f"{method}: {answer['error']}")
                return answer.get("result", {})


def main():
    split = sys.argv.index("--")
    args, steps = sys.argv[1:split], json.load(open(sys.argv[split + 1]))
    pipe = Pipe(args)
    session = None
    for step in steps:
        if "sleep" in step:
            time.sleep(step["sleep"])
            continue
        if "page" in step:
            target = pipe.send("Target.createTarget", {"url": step["page"]})["targetId"]
            session = pipe.send("Target.attachToTarget",
                                {"targetId": target, "flatten": True})["sessionId"]
            time.sleep(step.get("wait", 2))
        if "eval" in step:
            result = pipe.send("Runtime.evaluate", {"expression": step["eval"],
                                                    "awaitPromise": True,
                                                    # as if the user had clicked: the
                                                    # extensions page's removal asks for one
                                                    "userGesture": True,
                                                    "returnByValue": True}, session)
            if "exceptionDetails" in result:
                raise SystemExit(f"step failed: {step['eval']}: {result['exceptionDetails']}")
            print(json.dumps(result.get("result", {}).get("value")))
    pipe.send("Browser.close")
    pipe.proc.wait(timeout=60)


main()
