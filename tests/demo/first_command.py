#!/usr/bin/python3
"""The README's first command, run the way a newcomer runs it.

A fresh clone of the repository (no .demo/, no build/), a worker's desktop of its
own (scripts/xsession: Xvfb, which picks its display itself, and openbox as the window
manager), then `scripts/demo` in that clone. From outside,
as a person would: wait for the main window "Pellix v…", press the focused
"Neue Kiste anlegen", scan one free demo serial number with Enter, click "Etikett
drucken" and close the label's preview, close the box editor and the main window. Afterwards the booking is in the demo database, the
demo's server has stopped and .demo/settings.ini is private (mode 600). While it runs,
Pellix may write no core dump (its core file size is 0).

  first_command.py SOURCE_DIR [--keep]

Prints how long scripts/demo took from the fresh clone to the main window.
"""

import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from Xlib import X, display as xdisplay, protocol

WINDOW_LIMIT = 1500.0  # s, clone to main window: includes building Pellix in the clone
STEP_LIMIT = 30.0  # s, for each window and booking to show
END_LIMIT = 120.0  # s, for the demo to end after its window closed
SERIAL = "100001"  # free demo device (sql/README.md)
NEW_BOX = "B0000000011"  # the demo's next new box
PRINT_LABEL = (256, 308)  # middle of "Etikett drucken" in the editor's client area, pixels


class Failed(Exception):
    pass


def wait_for(what, limit, probe, interval=0.2):
    deadline = time.monotonic() + limit
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failed(f"{what}: not within {limit:.0f} s")
        time.sleep(interval)


def start_session(source, directory):
    """Xvfb and openbox, both stopped again by `stop_session` through the pids they left."""
    r = subprocess.run([str(source / "scripts" / "xsession"), "start", str(directory)],
                       capture_output=True, text=True)
    if r.returncode != 0:
        raise Failed(f"scripts/xsession start: {r.stderr.strip()}")
    return r.stdout.strip()


def stop_session(source, directory):
    subprocess.run([str(source / "scripts" / "xsession"), "stop", str(directory)], check=False)


class Desktop:
    """The test's X display, seen and typed into from outside the program."""

    def __init__(self, name):
        self.name = name
        self.env = dict(os.environ, DISPLAY=name)
        self.x = xdisplay.Display(name)

    def xdotool(self, *args, check=True):
        r = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True)
        if check and r.returncode != 0:
            raise Failed(f"xdotool {' '.join(args)}: {r.stderr.strip()}")
        return r.stdout.split()

    def window(self, title_regex):
        found = self.xdotool("search", "--onlyvisible", "--name", title_regex, check=False)
        return int(found[0]) if found else None

    def title(self, wid):
        return " ".join(self.xdotool("getwindowname", str(wid)))

    def focus(self, wid):
        """As a click on the window would: the window manager raises and activates it."""
        self.xdotool("windowactivate", "--sync", str(wid))

    def click(self, wid, x, y):
        """A click at (x, y) of the window's client area, wherever the window manager put it."""
        window = self.x.create_resource_object("window", wid)
        at = self.x.screen().root.translate_coords(window, x, y)
        self.xdotool("mousemove", "--sync", str(at.x), str(at.y))
        self.xdotool("click", "1")

    def core_limit(self, wid):
        """The core file size limit of the window's process, soft and hard, from /proc."""
        pid = self.xdotool("getwindowpid", str(wid))[0]
        for line in Path(f"/proc/{pid}/limits").read_text().splitlines():
            if line.startswith("Max core file size"):
                return line.split()[4:6]
        raise Failed(f"/proc/{pid}/limits names no core file size")

    def close(self, wid):
        """What a window manager's close button does: WM_DELETE_WINDOW to the window."""
        window = self.x.create_resource_object("window", wid)
        protocols = self.x.intern_atom("WM_PROTOCOLS")
        delete = self.x.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                             data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(event, event_mask=X.NoEventMask)
        self.x.flush()


def dbserver(clone, *args, **kwargs):
    return subprocess.run([str(clone / "scripts" / "dbserver"), *args, str(clone / ".demo" / "db")],
                          capture_output=True, text=True, **kwargs)


def booked_box(clone):
    r = subprocess.run(
        [str(clone / "scripts" / "dbserver"), "sql", str(clone / ".demo" / "db"), "-N", "-B", "-e",
         "SELECT b.BoxSNr FROM testlog.device_serialnumber s"
         " JOIN testlog.device_box d ON d.DevID = s.DeviceID"
         " JOIN testlog.box b ON b.BoxID = d.BoxID"
         f" WHERE s.SerialNumber = '{SERIAL}'"],
        capture_output=True, text=True)
    return r.stdout.strip() if r.returncode == 0 else ""


def run(source, work):
    clone = work / "clone"
    subprocess.run(["git", "clone", "--quiet", "--no-hardlinks", str(source), str(clone)], check=True)
    if (clone / ".demo").exists():
        raise Failed("the fresh clone already holds .demo/")

    session = work / "xsession"
    name = start_session(source, session)
    demo = None
    log = open(work / "demo.log", "w")
    try:
        desk = Desktop(name)
        env = {k: v for k, v in desk.env.items()
               if k not in ("PELLIX_CONFIG", "ODBCINI", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY")}
        started = time.monotonic()
        demo = subprocess.Popen([str(clone / "scripts" / "demo")], cwd=clone, env=env,
                                stdout=log, stderr=subprocess.STDOUT, start_new_session=True)

        def main_window():
            if demo.poll() is not None:
                raise Failed(f"scripts/demo ended with {demo.returncode} before its window showed")
            return desk.window("^Pellix v")
        main = wait_for("main window 'Pellix v…'", WINDOW_LIMIT, main_window, interval=0.5)
        elapsed = time.monotonic() - started
        print(f"scripts/demo: fresh clone to main window '{desk.title(main)}' in {elapsed:.0f} s")
        core = desk.core_limit(main)
        if core != ["0", "0"]:
            raise Failed(f"Pellix may write core dumps: core file size {' / '.join(core)}")

        # The worker's first command: "Neue Kiste anlegen" holds the focus when the window opens.
        desk.focus(main)
        desk.xdotool("key", "--clearmodifiers", "space")
        editor = wait_for("box editor 'Kisten Editor'", STEP_LIMIT, lambda: desk.window("^Kisten Editor$"))
        desk.focus(editor)
        desk.xdotool("type", "--delay", "20", SERIAL)
        desk.xdotool("key", "Return")
        box = wait_for(f"booking of {SERIAL}", STEP_LIMIT, lambda: booked_box(clone))
        if box != NEW_BOX:
            raise Failed(f"{SERIAL} was booked into {box}, not into the new box {NEW_BOX}")
        print(f"scanned {SERIAL}: booked into {box}")

        desk.click(editor, *PRINT_LABEL)
        preview = wait_for(f"label preview 'Etikett {NEW_BOX}'", STEP_LIMIT,
                           lambda: desk.window(f"^Etikett {NEW_BOX}$"))
        print(f"'Etikett drucken': preview '{desk.title(preview)}'")
        desk.close(preview)
        wait_for("label preview closed", STEP_LIMIT, lambda: desk.window("^Etikett ") is None)

        desk.close(editor)
        wait_for("box editor closed", STEP_LIMIT, lambda: desk.window("^Kisten Editor$") is None)
        desk.close(main)
        try:
            status = demo.wait(END_LIMIT)
        except subprocess.TimeoutExpired:
            raise Failed(f"scripts/demo still runs {END_LIMIT:.0f} s after its main window was closed")
        demo = None
        if status != 0:
            raise Failed(f"scripts/demo ended with {status}")

        if dbserver(clone, "status").returncode != 3:
            raise Failed("the demo database server still runs after Pellix ended")
        mode = stat.S_IMODE((clone / ".demo" / "settings.ini").stat().st_mode)
        if mode != 0o600:
            raise Failed(f".demo/settings.ini has mode {mode:o}, not 600")
        print("demo server stopped; .demo/settings.ini mode 600")
    finally:
        if demo is not None:  # the test failed with the demo still running
            os.killpg(demo.pid, signal.SIGTERM)
            try:
                demo.wait(30)
            except subprocess.TimeoutExpired:
                os.killpg(demo.pid, signal.SIGKILL)
                demo.wait()
            if (clone / ".demo" / "db").exists():
                dbserver(clone, "stop")
        stop_session(source, session)
        log.close()


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    source = Path(sys.argv[1]).resolve()
    keep = "--keep" in sys.argv[2:]
    work = Path(tempfile.mkdtemp(prefix="pellix-demo-"))
    try:
        run(source, work)
        return 0
    except (Failed, subprocess.CalledProcessError) as e:
        print(f"FAILED: {e}", file=sys.stderr)
        log = work / "demo.log"
        if log.exists():
            print("--- scripts/demo output (last 60 lines) ---", file=sys.stderr)
            print("\n".join(log.read_text(errors="replace").splitlines()[-60:]), file=sys.stderr)
        return 1
    finally:
        if keep:
            print(f"kept {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
