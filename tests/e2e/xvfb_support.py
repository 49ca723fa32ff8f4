"""An X server of a test's own: Xvfb on a display number it picks itself,
and a loop for what a test waits for on it."""

import os
import select
import subprocess
import time

WAIT = 30  # seconds for anything the tests wait for


def deadline_loop(what, seconds=WAIT, step=0.05):
    """Yields until the caller breaks out; fails after seconds."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        yield
        time.sleep(step)
    raise AssertionError("timed out waiting for " + what)


def start_xvfb(xvfb):
    """An X server on a display number it picks itself (-displayfd); gives
    the server process and the display name."""
    read_end, write_end = os.pipe()
    # -noreset: by default the server resets when its last client leaves,
    # and a run that connects during the reset finds no display at all.
    server = subprocess.Popen([xvfb, "-displayfd", str(write_end), "-screen", "0",
                               "1024x768x24", "-nolisten", "tcp", "-noreset"],
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    os.close(write_end)
    # The server writes the number and then a line feed, in two writes, and
    # stops with a fatal error if the pipe is closed between them: read to
    # the line feed.
    text = b""
    try:
        end = time.monotonic() + WAIT
        while not text.endswith(b"\n") and time.monotonic() < end:
            ready, _, _ = select.select([read_end], [], [], max(0, end - time.monotonic()))
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                break
            text += chunk
    finally:
        os.close(read_end)
    number = text.decode().strip()
    if not number.isdigit():
        server.kill()
        server.wait()
        raise AssertionError("Xvfb did not start")
    return server, ":" + number


def stop_xvfb(server):
    server.terminate()
    try:
        server.wait(timeout=WAIT)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()
