#!/usr/bin/env python3
"""Tries the desktop program as a new user would, under a virtual X server, and keeps a picture
of each step in docs/screenshots/walkthrough/.

Three PDF files (one encrypted) are dragged from another program's window and dropped on the file
list, a wrong and then the right password is typed, the thumbnails of a long file are looked at, a
page range and the options (PNG, 150 dpi) are set, Convert is pressed, the closing question is
answered with Yes (the output folder goes to the desktop's URL handler, here a stand-in that
records it) and the window is closed. Every input goes through the X server (xdotool), as a
person's would.

Usage: walkthrough.py [--build DIR] [--out DIR] REPORT.pdf FLYER.pdf ENCRYPTED.pdf PASSWORD
Needs a dev build (pagelight and pagelight-drag-source), Xvfb, xdotool and python3-pil
(scripts/install-deps.sh --compare).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

from PIL import ImageGrab

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


class Desktop:
    def __init__(self, display, out):
        self.display = display
        self.out = out
        self.env = dict(os.environ, DISPLAY=display)
        self.count = 0

    def xdo(self, *args):
        return subprocess.run(["xdotool", *map(str, args)], env=self.env, check=False,
                              capture_output=True, text=True).stdout

    def click(self, x, y):
        self.xdo("mousemove", x, y, "click", "1")

    def type(self, text):
        self.xdo("type", "--delay", "40", text)

    def key(self, name):
        self.xdo("key", name)

    def windows(self):
        return [n for n in self.xdo("search", "--onlyvisible", "--name", ".",
                                    "getwindowname", "%@").splitlines() if n]

    def shown(self, name):
        # Dialogs carry the program's name after their own: "Method — Pagelight".
        return any(n == name or n.startswith(name + " \u2014 ") for n in self.windows())

    def wait_window(self, name, seconds=20):
        end = time.time() + seconds
        while time.time() < end:
            if self.shown(name):
                return True
            time.sleep(0.1)
        print(f"  (no window named {name!r} after {seconds} s; shown: {self.windows()})")
        return False

    def wait_gone(self, name, seconds=60):
        end = time.time() + seconds
        while time.time() < end:
            if not self.shown(name):
                return True
            time.sleep(0.1)
        return False

    def position(self, pattern):
        """The top left corner of the visible window whose name matches the pattern."""
        words = self.xdo("search", "--onlyvisible", "--name", pattern,
                         "getwindowgeometry").split()
        x, y = words[words.index("Position:") + 1].split(",")
        return int(x), int(y)

    def shot(self, name, what):
        self.count += 1
        file = os.path.join(self.out, f"{self.count:02d}-{name}.png")
        ImageGrab.grab(xdisplay=self.display).save(file)
        print(f"{os.path.relpath(file, ROOT)}: {what}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "dev"))
    parser.add_argument("--out", default=os.path.join(ROOT, "docs", "screenshots", "walkthrough"))
    parser.add_argument("--display", default=":77")
    parser.add_argument("report")
    parser.add_argument("flyer")
    parser.add_argument("encrypted")
    parser.add_argument("password")
    args = parser.parse_args()

    program = os.path.join(args.build, "app", "gui", "pagelight")
    source = os.path.join(args.build, "tests", "gui", "pagelight-drag-source")
    os.makedirs(args.out, exist_ok=True)
    for old in os.listdir(args.out):
        if old.endswith(".png"):
            os.remove(os.path.join(args.out, old))

    work = tempfile.mkdtemp(prefix="pagelight-walkthrough-")
    home = os.path.join(work, "home")
    docs = os.path.join(home, "Documents", "Reports")
    stubs = os.path.join(work, "bin")
    for d in (docs, stubs):
        os.makedirs(d)
    files = []
    for path, name in ((args.report, "Annual report.pdf"), (args.flyer, "Flyer.pdf"),
                       (args.encrypted, "Contract (encrypted).pdf")):
        files.append(os.path.join(docs, name))
        shutil.copy(path, files[-1])
    opened = os.path.join(work, "opened.txt")
    with open(os.path.join(stubs, "xdg-open"), "w") as f:
        f.write(f'#!/bin/sh\necho "$@" >> "{opened}"\n')
    os.chmod(os.path.join(stubs, "xdg-open"), 0o755)

    # The program keeps its settings beside itself; a run starts from none and leaves them as
    # they were.
    settings = os.path.join(os.path.dirname(program), "app.cfg")
    saved = settings + ".walkthrough-saved"
    if os.path.exists(settings):
        os.replace(settings, saved)

    xvfb = subprocess.Popen(["Xvfb", args.display, "-screen", "0", "1280x900x24", "-nolisten",
                             "tcp"], stderr=subprocess.DEVNULL)
    time.sleep(1)
    d = Desktop(args.display, args.out)
    env = dict(d.env, HOME=home, PATH=stubs + os.pathsep + os.environ["PATH"],
               XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"))
    gui = subprocess.Popen([program], env=env, cwd=home, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    drag = None
    try:
        d.wait_window("Pagelight")
        time.sleep(1.5)  # the one-second splash gives way to the main window
        x0, y0 = d.position("^Pagelight$")
        at = lambda x, y: (x0 + x, y0 + y)  # noqa: E731 (points inside the main window)
        d.shot("start", "the main window as it opens: empty list, Convert disabled")

        # Drag the three files from another program's window onto the list.
        drag = subprocess.Popen([source, "1040", "770", *files], env=d.env,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        d.wait_window("Files")
        time.sleep(0.5)
        d.xdo("mousemove", 1150, 825)
        d.xdo("mousedown", "1")
        for x, y in ((1140, 815), (1100, 790), (900, 650), (700, 520), at(260, 320)):
            d.xdo("mousemove", x, y)
            time.sleep(0.15)
        d.shot("dragging", "three PDF files dragged from another window over the list")
        d.xdo("mouseup", "1")

        # The encrypted file asks for its password: a wrong one first, then the right one.
        d.wait_window("PDF Security")
        time.sleep(0.3)
        d.type("not-the-password")
        d.shot("password-masked", "the password request: what is typed is masked")
        d.key("Return")
        time.sleep(1.0)
        d.wait_window("PDF Security")
        d.shot("password-asked-again", "a wrong password asks again for the same file")
        d.type(args.password)
        d.key("Return")
        d.wait_gone("PDF Security")
        time.sleep(1.0)
        d.shot("three-files", "three files listed: pages counted, the encrypted one marked Need")

        # Thumbnails of the 11-page report.
        d.click(*at(90, 157))
        time.sleep(0.25)
        d.shot("thumbnails-arriving", "the first thumbnails a quarter second after the click")
        time.sleep(3)
        d.shot("thumbnails", "all thumbnails of the report")
        d.click(*at(90, 213))
        time.sleep(2)
        d.shot("thumbnails-encrypted", "the encrypted file's pages, opened with its password")

        # Page range of the report: pages 1-3 and 11.
        d.click(*at(90, 157))
        time.sleep(0.5)
        d.click(*at(205, 80))
        d.wait_window("Method")
        time.sleep(0.3)
        mx, my = d.position("^Method")
        d.click(mx + 24, my + 89)     # "Part"
        d.click(mx + 164, my + 118)   # the range box
        d.type("1-3,11")
        d.shot("page-range", "the page range of the report")
        d.key("Return")
        d.wait_gone("Method")
        time.sleep(0.5)

        # Options: PNG at 150 dpi.
        d.click(*at(285, 80))
        d.wait_window("Options")
        time.sleep(0.3)
        ox, oy = d.position("^Options")
        d.click(ox + 262, oy + 58)    # Image Type
        time.sleep(0.6)
        d.xdo("mousemove", ox + 220, oy + 148)
        time.sleep(0.3)
        d.shot("image-types", "the output formats, PNG under the pointer")
        d.click(ox + 220, oy + 148)
        time.sleep(0.3)
        d.xdo("mousemove", ox + 240, oy + 86, "click", "--repeat", "3", "1")
        d.type("150")
        time.sleep(0.3)
        d.shot("options", "PNG at 150 dpi")
        d.key("Return")
        d.wait_gone("Options")
        time.sleep(0.5)
        d.shot("ready", "ready to convert")

        # Convert; the progress window while it works, then the closing question.
        d.click(*at(820, 553))
        d.wait_window("Progressing", 10)
        time.sleep(0.4)
        d.shot("progress", "converting: the progress window")
        started = time.time()
        d.wait_gone("Progressing", 120)
        print(f"  the progress window closed after {time.time() - started:.1f} s")
        time.sleep(0.5)
        d.shot("finished", "the closing question")
        d.key("Return")
        time.sleep(1.5)
        d.shot("after", "back at the main window")

        # Close the program with its title bar's close button.
        d.click(*at(877, 18))
        try:
            gui.wait(20)
            print(f"the program ended with code {gui.returncode}")
        except subprocess.TimeoutExpired:
            print("the program did not end within 20 s of closing its window")

        print("output folder handed to the desktop:",
              open(opened).read().strip() if os.path.exists(opened) else "(nothing)")
        output = os.path.join(home, "Documents")
        for top, _, names in sorted(os.walk(output)):
            pictures = sorted(n for n in names if not n.endswith(".pdf"))
            if pictures:
                print(f"{os.path.relpath(top, home)}: {' '.join(pictures)}")
    finally:
        for p in (gui, drag, xvfb):
            if p and p.poll() is None:
                p.kill()
        shutil.rmtree(work, ignore_errors=True)
        if os.path.exists(saved):
            os.replace(saved, settings)
        elif os.path.exists(settings):
            os.remove(settings)
    return 0


if __name__ == "__main__":
    sys.exit(main())
