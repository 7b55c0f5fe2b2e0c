#!/usr/bin/python3
"""Serves the browser build on 127.0.0.1 for scripts/web-test and keeps what test pages report.

    serve.py ROOT REPORTS   prints the port it listens on, then serves until killed

GET serves the files under ROOT; POST /report/NAME/FILE stores the body as REPORTS/NAME/FILE
(written to a temporary and renamed, so a reader never sees half of one).
"""
import http.server
import os
import re
import sys

ROOT, REPORTS = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
NAME = re.compile(r"^/report/([A-Za-z0-9_.-]+)/([A-Za-z0-9_.-]+)$")


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript", ".pkg": "application/zip"}

    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=ROOT, **kwargs)

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def do_POST(self):
        match = NAME.match(self.path)
        length = int(self.headers.get("Content-Length", "0"))
        if not match or length > 64 << 20:
            self.send_error(404 if not match else 413)
            return
        body = self.rfile.read(length)
        folder = os.path.join(REPORTS, match.group(1))
        os.makedirs(folder, exist_ok=True)
        target = os.path.join(folder, match.group(2))
        with open(target + ".partial", "wb") as out:
            out.write(body)
        os.replace(target + ".partial", target)
        self.send_response(204)
        self.end_headers()

    def log_message(self, format, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
