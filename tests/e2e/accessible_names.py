#!/usr/bin/env python3
"""Every control of the main window and of the spell-check dialog has a name a screen reader
can say: the program runs on a private Xvfb with its own D-Bus session and AT-SPI bus, and the
accessible tree is read the way Orca reads it (pyatspi).

Usage: accessible_names.py PROGRAM CLI DOCUMENT. The topic of a copy of DOCUMENT is given
misspelt words first (through CLI), so that the dialog lists them. Exit 0 when every text box,
list and frame is named, 1 otherwise, 77 when this machine has no AT-SPI."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
SKIP = 77
# Roles whose nodes must carry a name of their own: what a screen reader announces when the
# focus reaches them (a frame, as AT-SPI calls a group box, is a filler with a title).
NAMED_ROLES = {"text", "list", "table", "tree table", "list box"}
FRAME_TITLES = {"Файл", "Фамилия, имя и отчество через пробел"}


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp",
                             "-screen", "0", "1280x1024x24"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as pipe:
        while not number.endswith(b"\n"):
            chunk = pipe.read(1)
            if not chunk:
                break
            number += chunk
    return xvfb, ":" + number.decode().strip()


def end(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def nodes(node, path=()):
    """Every node under node with its path of role names, first node first."""
    try:
        role = node.getRoleName()
    except Exception:  # a node that went away meanwhile
        return
    here = path + (role,)
    yield node, here
    for child in node:
        if child is not None:
            yield from nodes(child, here)


def find_application(pyatspi, pid, limit):
    deadline = time.time() + limit
    while time.time() < deadline:
        for application in pyatspi.Registry.getDesktop(0):
            try:
                if application is not None and application.get_process_id() == pid and \
                        application.childCount > 0:
                    return application
            except Exception:
                pass
        time.sleep(0.2)
    return None


def nameless(window):
    """The controls of window that a screen reader would announce without a name."""
    missing = []
    for node, path in nodes(window):
        role = path[-1]
        # The scroll bars and viewports Qt puts inside a multi-line text box are its own parts.
        if role in NAMED_ROLES and not node.name.strip():
            missing.append("/".join(path))
    return missing


def windows(application):
    return [window for window in application if window is not None]


def press(window, name):
    for node, path in nodes(window):
        if path[-1] == "push button" and node.name == name:
            node.queryAction().doAction(0)
            return True
    return False


def check(program, document, scratch):
    import pyatspi  # imported inside the private bus: it connects at import
    launcher = subprocess.Popen([BUS_LAUNCHER, "--launch-immediately"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
                       XDG_CONFIG_HOME=os.path.join(scratch, "config"),
                       XDG_CACHE_HOME=os.path.join(scratch, "cache"),
                       XDG_RUNTIME_DIR=os.path.join(scratch, "runtime"))
    os.makedirs(environment["XDG_RUNTIME_DIR"], mode=0o700)
    window_program = subprocess.Popen([program, document], env=environment,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    failures = []
    try:
        application = find_application(pyatspi, window_program.pid, 60)
        if application is None:
            return ["the program did not appear on the accessibility bus"]
        main = windows(application)[0]
        failures += ["main window: no name: " + path for path in nameless(main)]
        frames = {node.name for node, path in nodes(main) if path[-1] == "filler"}
        failures += ["main window: the frame «%s» has no name" % title
                     for title in sorted(FRAME_TITLES - frames)]
        if not press(main, "Проверить орфографию"):
            return failures + ["main window: no button «Проверить орфографию»"]
        deadline = time.time() + 30
        while len(windows(application)) < 2 and time.time() < deadline:
            time.sleep(0.2)
        dialogs = windows(application)[1:]
        if not dialogs:
            return failures + ["the spell-check dialog did not appear"]
        roles = [path[-1] for node, path in nodes(dialogs[0])]
        if "text" not in roles or "list" not in roles:
            failures.append("spell-check dialog: no text box or no list in %s" % sorted(set(roles)))
        failures += ["spell-check dialog: no name: " + path for path in nameless(dialogs[0])]
    finally:
        end(window_program)
        end(launcher)
    return failures


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    program, cli, document = sys.argv[1], sys.argv[2], sys.argv[3]
    if os.environ.get("TITLEPAGE_ATSPI_INNER"):
        scratch = os.environ["TITLEPAGE_ATSPI_INNER"]
        failures = check(program, document, scratch)
        for failure in failures:
            print(failure)
        print("accessible names: %d findings" % len(failures))
        return 1 if failures else 0
    try:
        import pyatspi  # noqa: F401
    except ImportError:
        print("skipped: pyatspi is not installed (python3-pyatspi)")
        return SKIP
    if not os.access(BUS_LAUNCHER, os.X_OK) or shutil.which("dbus-run-session") is None:
        print("skipped: no AT-SPI bus launcher or dbus-run-session (at-spi2-core, dbus-daemon)")
        return SKIP
    scratch = tempfile.mkdtemp(prefix="titlepage-atspi-")
    xvfb, display = start_xvfb()
    try:
        copy = os.path.join(scratch, os.path.basename(document))
        shutil.copy(document, copy)
        subprocess.run([cli, "set", "-q", copy, "тема=Разроботка информационой системы"],
                       check=True, stdout=subprocess.DEVNULL)
        environment = dict(os.environ, DISPLAY=display, TITLEPAGE_ATSPI_INNER=scratch)
        return subprocess.run(["dbus-run-session", "--", sys.executable, os.path.abspath(__file__),
                               program, cli, copy], env=environment, timeout=180).returncode
    finally:
        end(xvfb)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
