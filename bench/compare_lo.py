#!/usr/bin/python3
"""LibreOffice headless, driven through its Python UNO bridge, as a peer of titlepage-cli.

Two ways to run it:

  compare_lo.py cold set|show FILE VALUES.json PROFILE PIDDIR
      one whole process: start soffice, do the job on FILE, quit. `show` prints the values
      read as JSON on standard output.

  compare_lo.py serve VALUES.json PROFILE PIDDIR WARMUP.docx
      LibreOffice already running: starts one soffice, does one untimed set job on a copy of
      WARMUP.docx (filters and caches loaded), prints "ready", then answers one request a
      line on standard input with one JSON line on standard output, so that the caller can
      put these client calls between the runs of the other tools:
        {"job": "set", "path": P}   the set job on P, timed inside this process: seconds
                                    and phases;
        {"job": "show", "path": P}  the show job on P: seconds;
        {"job": "peak"}             the peak resident memory of soffice.bin so far, KiB.
      End of input stops soffice.

soffice listens on a named pipe (local to this machine, no network port) with a private
profile. Its process id goes into PIDDIR while it runs, so that the calling script can stop it
by id if this process dies; it is stopped here in every other case.
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import time

import uno
from com.sun.star.beans import PropertyValue
from com.sun.star.beans.PropertyAttribute import REMOVEABLE
from com.sun.star.connection import NoConnectException
from com.sun.star.lang import DisposedException
from com.sun.star.uno import RuntimeException

SOFFICE = "soffice"
CONNECT_TIMEOUT_S = 90.0
QUIT_TIMEOUT_S = 30.0


class Office:
    """One soffice process with its UNO connection; `close` stops it, by its own pid only."""

    def __init__(self, profile, piddir):
        self.pipe = "titlepage_compare_%d_%d" % (os.getpid(), time.monotonic_ns())
        self.piddir = piddir
        os.makedirs(piddir, exist_ok=True)
        profile_url = uno.systemPathToFileUrl(os.path.abspath(profile))
        accept = "pipe,name=%s;urp;StarOffice.ComponentContext" % self.pipe
        # A new session makes soffice and the soffice.bin it starts one process group whose id
        # is the pid recorded here.
        self.process = subprocess.Popen(
            [SOFFICE, "--headless", "--invisible", "--norestore", "--nologo", "--nodefault",
             "--nolockcheck", "-env:UserInstallation=" + profile_url, "--accept=" + accept],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        self.pidfile = os.path.join(piddir, str(self.process.pid))
        with open(self.pidfile, "w") as f:
            f.write("soffice\n")
        self.desktop = None
        self.desktop = self._connect()

    def _connect(self):
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext(
            "com.sun.star.bridge.UnoUrlResolver", local)
        url = "uno:pipe,name=%s;urp;StarOffice.ComponentContext" % self.pipe
        deadline = time.monotonic() + CONNECT_TIMEOUT_S
        while True:
            try:
                context = resolver.resolve(url)
                return context.ServiceManager.createInstanceWithContext(
                    "com.sun.star.frame.Desktop", context)
            except NoConnectException:
                if self.process.poll() is not None or time.monotonic() > deadline:
                    self.close()
                    raise RuntimeError("soffice did not accept a connection")
                time.sleep(0.05)

    def office_pid(self):
        """The pid of soffice.bin, the process that holds the documents, or None."""
        stack = [self.process.pid]
        while stack:
            pid = stack.pop()
            try:
                with open("/proc/%d/comm" % pid) as f:
                    if f.read().strip() == "soffice.bin":
                        return pid
                # A child belongs to the thread that started it, not always the main one.
                for task in os.listdir("/proc/%d/task" % pid):
                    with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                        stack.extend(int(child) for child in f.read().split())
            except OSError:
                continue
        return None

    def peak_memory_kib(self):
        pid = self.office_pid()
        if pid is None:
            return None
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return None

    def close(self):
        if self.desktop is not None:
            try:
                self.desktop.terminate()
            except (DisposedException, RuntimeException):
                pass  # the bridge goes away with the office: that is the normal end
            self.desktop = None
        try:
            self.process.wait(timeout=QUIT_TIMEOUT_S)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        if os.path.exists(self.pidfile):
            os.remove(self.pidfile)


def _load(desktop, path):
    hidden = PropertyValue()
    hidden.Name = "Hidden"
    hidden.Value = True
    return desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(path)),
                                        "_blank", 0, (hidden,))


def job_set(desktop, path, values):
    """Open, set the properties, refresh every field, save, close. Returns the phase times."""
    phases = {}
    t0 = time.perf_counter()
    doc = _load(desktop, path)
    t1 = time.perf_counter()
    user = doc.getDocumentProperties().getUserDefinedProperties()
    info = user.getPropertySetInfo()
    for key, value in values.items():
        if info.hasPropertyByName(key):
            user.setPropertyValue(key, value)
        else:
            user.addProperty(key, REMOVEABLE, value)
    t2 = time.perf_counter()
    doc.getTextFields().refresh()
    t3 = time.perf_counter()
    doc.store()
    t4 = time.perf_counter()
    doc.close(True)
    t5 = time.perf_counter()
    phases.update(load=t1 - t0, properties=t2 - t1, refresh=t3 - t2, store=t4 - t3,
                  close=t5 - t4)
    return phases


def job_show(desktop, path, keys):
    """Open, read the properties (None for a missing one), close."""
    doc = _load(desktop, path)
    user = doc.getDocumentProperties().getUserDefinedProperties()
    info = user.getPropertySetInfo()
    read = {key: (user.getPropertyValue(key) if info.hasPropertyByName(key) else None)
            for key in keys}
    doc.close(True)
    return {key: (value if value is None or isinstance(value, str) else str(value))
            for key, value in read.items()}


def cold(job, path, values_path, profile, piddir):
    with open(values_path, encoding="utf-8") as f:
        values = json.load(f)
    office = Office(profile, piddir)
    try:
        if job == "set":
            job_set(office.desktop, path, values)
        else:
            json.dump(job_show(office.desktop, path, list(values)), sys.stdout,
                      ensure_ascii=False)
    finally:
        office.close()


def serve(values_path, profile, piddir, warmup_source):
    with open(values_path, encoding="utf-8") as f:
        values = json.load(f)
    office = Office(profile, piddir)
    try:
        warmup = os.path.join(os.path.dirname(os.path.abspath(piddir)), "lo-warmup.docx")
        shutil.copyfile(warmup_source, warmup)
        job_set(office.desktop, warmup, values)
        print("ready", flush=True)
        for line in sys.stdin:
            request = json.loads(line)
            if request["job"] == "set":
                start = time.perf_counter()
                phases = job_set(office.desktop, request["path"], values)
                answer = {"seconds": time.perf_counter() - start, "phases": phases}
            elif request["job"] == "show":
                start = time.perf_counter()
                job_show(office.desktop, request["path"], list(values))
                answer = {"seconds": time.perf_counter() - start}
            else:
                answer = {"peak_kib": office.peak_memory_kib()}
            print(json.dumps(answer), flush=True)
    finally:
        office.close()


def main(argv):
    if len(argv) == 6 and argv[0] == "cold" and argv[1] in ("set", "show"):
        cold(argv[1], argv[2], argv[3], argv[4], argv[5])
        return 0
    if len(argv) == 5 and argv[0] == "serve":
        serve(argv[1], argv[2], argv[3], argv[4])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    # A stop request unwinds like an error: started processes are killed, offices closed.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(128 + number))
    sys.exit(main(sys.argv[1:]))
