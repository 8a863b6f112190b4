#!/usr/bin/env python3
"""What another local user does to a LibreOffice user's pipes and profiles, for the torture
tests (run as that user through setpriv):

  office_attacker.py listen REPORT PATH...  listens on a Unix socket at every PATH that it can
      make (any other user may connect), and appends one line to REPORT for every connection;
  office_attacker.py lock REPORT PATH...    creates the files and holds an exclusive flock on
      each;
  office_attacker.py serve REPORT            answers HTTP on 127.0.0.1 (a port of its own, in
      the ready line) with 404, and appends one line to REPORT for every request: a web bug.

Both write "ready" to REPORT when set up, and run until they get SIGTERM."""

import fcntl
import os
import selectors
import signal
import socket
import sys


def report(path, line):
    with open(path, "a") as out:
        out.write(line + "\n")


def listen(report_path, paths):
    import resource
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    selector = selectors.DefaultSelector()
    made = 0
    for path in paths:
        try:
            listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            listener.bind(path)
            os.chmod(path, 0o777)
            listener.listen(16)
            listener.setblocking(False)
            selector.register(listener, selectors.EVENT_READ, path)
            made += 1
        except OSError:
            pass
    report(report_path, "ready %d" % made)
    while True:
        for key, _ in selector.select():
            try:
                connection, _ = key.fileobj.accept()
            except OSError:
                continue
            report(report_path, "connection " + key.data)
            connection.close()


def lock(report_path, paths):
    held = []
    for path in paths:
        handle = open(path, "a")
        os.chmod(path, 0o666)
        fcntl.flock(handle, fcntl.LOCK_EX | fcntl.LOCK_NB)
        held.append(handle)
    report(report_path, "ready held %d" % len(held))
    signal.pause()


def serve(report_path):
    import http.server

    class Counting(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            report(report_path, "request " + self.path)
            self.send_response(404)
            self.end_headers()

        do_HEAD = do_GET
        do_PROPFIND = do_GET
        do_OPTIONS = do_GET

        def log_message(self, *arguments):
            pass

    server = http.server.HTTPServer(("127.0.0.1", 0), Counting)
    report(report_path, "ready %d" % server.server_address[1])
    server.serve_forever()


def main():
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    action, report_path, paths = sys.argv[1], sys.argv[2], sys.argv[3:]
    if action == "listen":
        listen(report_path, paths)
    elif action == "lock":
        lock(report_path, paths)
    elif action == "serve":
        serve(report_path)
    else:
        sys.exit("unknown action " + action)


if __name__ == "__main__":
    main()
