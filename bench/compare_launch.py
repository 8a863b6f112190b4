"""How bench/compare starts every program it times: the same way for all of them.

Before each step: the fresh copy the step works on (made by the caller), then a sync, neither
timed. The step: posix_spawn of the program's argument vector with standard input, output and
error on /dev/null (a pipe read by the timing script slows one program and not another), and
waitpid. Its wall time is taken around those two calls and nothing else. A program that fails
is run once more, untimed, with its error output captured, for the message.
"""

import os
import signal
import subprocess
import time

QUIET_OUTPUTS = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
                 (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)]
TIME_LIMIT_S = 600
STOP_GRACE_S = 10


class StepFailed(RuntimeError):
    pass


def _exit_code(status):
    return os.waitstatus_to_exitcode(status)


def spawn_wall(argv, before=None, stdin=os.devnull, allowed=(0,), env=None):
    """Wall seconds of one whole process started by posix_spawn, its input from the file
    stdin, its outputs on /dev/null.

    before, if given, runs first (the fresh copy); then a sync writes out the dirty pages of
    earlier steps, so that a program that calls fsync does not pay for the writes of the one
    before. Raises StepFailed with the program's own message when its exit code is not one of
    allowed."""
    if before is not None:
        before()
    os.sync()
    program = argv[0] if os.path.isabs(argv[0]) else _which(argv[0])
    actions = [(os.POSIX_SPAWN_OPEN, 0, stdin, os.O_RDONLY, 0)] + QUIET_OUTPUTS
    start = time.perf_counter()
    pid = os.posix_spawn(program, argv, os.environ if env is None else env,
                         file_actions=actions)
    try:
        _, status = os.waitpid(pid, 0)
    except BaseException:
        _stop(pid)
        raise
    elapsed = time.perf_counter() - start
    if _exit_code(status) not in allowed:
        raise StepFailed("%s exited with %d: %s" % (" ".join(argv), _exit_code(status),
                                                    _message(argv, before, stdin, env)))
    return elapsed


def _stop(pid):
    """Ends a step this script is leaving (a signal, an interrupt): asked first, so that it can
    end what it started itself (a batch its LibreOffice instances), then killed."""
    try:
        os.kill(pid, signal.SIGTERM)
        deadline = time.monotonic() + STOP_GRACE_S
        while time.monotonic() < deadline:
            if os.waitpid(pid, os.WNOHANG)[0] == pid:
                return
            time.sleep(0.05)
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    except (ProcessLookupError, ChildProcessError):
        pass


def _message(argv, before, stdin, env):
    if before is not None:
        before()
    try:
        with open(stdin, "rb") as source:
            result = subprocess.run(argv, stdin=source, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, timeout=TIME_LIMIT_S, env=env)
        return result.stderr.decode(errors="replace").strip() or "no message"
    except (OSError, subprocess.SubprocessError) as error:
        return str(error)


_found = {}


def _which(name):
    """The absolute path of a program found on PATH, looked up once: posix_spawn does not search."""
    if name not in _found:
        for folder in os.environ.get("PATH", "/usr/bin:/bin").split(":"):
            candidate = os.path.join(folder or ".", name)
            if os.path.isfile(candidate) and os.access(candidate, os.X_OK):
                _found[name] = os.path.abspath(candidate)
                break
        else:
            raise StepFailed("%s: not found on PATH" % name)
    return _found[name]
