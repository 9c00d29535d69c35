#!/usr/bin/env python3
"""A WebDAV server on 127.0.0.1 that works against the sync: for measuring what it costs.

    python3 bench/hostile_dav.py listing PORT     # every PROPFIND answers 120 000 distinct names (6.6 MB)
    python3 bench/hostile_dav.py segment PORT [MIB]   # one device folder whose 1.seg is MIB (64) MiB of garbage

Whatever is PUT is kept and served back, so the program's own key file works. Point a program
folder's vintrel.ini at http://127.0.0.1:PORT/dav/ and run `Vintrel系统 --sync` under
`/usr/bin/time -v` to read its peak memory.
"""
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

MODE = sys.argv[1]
PORT = int(sys.argv[2])
DEVICE = "0123456789abcdef"
SEGMENT_BYTES = int(sys.argv[3] if len(sys.argv) > 3 else 64) * 1024 * 1024
stored = {}


def multistatus(folder, members):
    parts = ['<?xml version="1.0"?><D:multistatus xmlns:D="DAV:">',
             "<D:response><D:href>%s</D:href></D:response>" % folder]
    parts += ["<D:response><D:href>%s%s</D:href></D:response>" % (folder, m) for m in members]
    parts.append("</D:multistatus>")
    return "".join(parts).encode()


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", kind="application/octet-stream"):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def body(self):
        return self.rfile.read(int(self.headers.get("Content-Length", 0)))

    def do_PUT(self):
        stored[self.path] = self.body()
        self.answer(201)

    def do_MKCOL(self):
        self.body()
        self.answer(201)

    def do_PROPFIND(self):
        self.body()
        if MODE == "listing":
            names = ["n%07d" % i for i in range(120000)]
        elif self.path.endswith(DEVICE + "/"):
            names = ["1.seg"]
        else:
            names = ["vintrel-sync.key", DEVICE + "/"]
        self.answer(207, multistatus(self.path, names), "application/xml; charset=utf-8")

    def do_GET(self):
        if self.path in stored:
            self.answer(200, stored[self.path])
        elif self.path.endswith(DEVICE + "/1.seg"):
            self.answer(200, b"VSEG\x01" + b"x" * (SEGMENT_BYTES - 5))
        else:
            self.answer(404, b"not here")


ThreadingHTTPServer(("127.0.0.1", PORT), Handler).serve_forever()
