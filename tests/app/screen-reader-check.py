#!/usr/bin/python3
"""The shop as a screen reader reads it.

Starts a private D-Bus session with its accessibility bus and registry, the reference catalogue
service and the app (headless, driven by its automation driver, publishing its tree because
VELMORO_ACCESSIBILITY=1 asks it to), then reads the app through AT-SPI with pyatspi's library
as Orca does: finds it on the desktop, walks its tree, follows focus, text and pop-up events.

Usage: screen-reader-check.py VELMORO VELMORO_CATALOGUE
Exits 77 (skipped) when python3-pyatspi, at-spi2-core or dbus-daemon is missing.
"""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

SKIP = 77
LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

try:
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib
except (ImportError, ValueError) as error:
    print(f"skipped: pyatspi's library is not installed ({error}); apt-get install python3-pyatspi")
    sys.exit(SKIP)
if not os.access(LAUNCHER, os.X_OK) or not shutil.which("dbus-daemon"):
    print("skipped: at-spi2-core or dbus-daemon is not installed")
    sys.exit(SKIP)

APP, CATALOGUE = sys.argv[1], sys.argv[2]
DEMO_PASSWORD = "demo-password-for-tests"
WATCH_PAGE = "Canvas/WatchPage"
WATCHES = "Canvas/UIBackground/CategoriesPage/WatchesList/WatchesScroll/Viewport/WatchesListPage/"
CATEGORIES = ("Canvas/UIBackground/CategoriesPage/TabsFrame/CategoryItemsContent/"
              "CategoriesScroll/Viewport/CategoriesPageContent/")
PROFILE = "Canvas/UIBackground/ProfilePgae/"

failures = []
processes = []


def check(condition, what):
    if condition:
        print(f"ok: {what}")
    else:
        print(f"FAILED: {what}")
        failures.append(what)
    return condition


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start(args, env, **kwargs):
    process = subprocess.Popen(args, env=env, **kwargs)
    processes.append(process)
    return process


def pump(seconds=0.0):
    """Runs the GLib loop that delivers AT-SPI events, for at least `seconds`."""
    end = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while True:
        while context.iteration(False):
            pass
        if time.monotonic() >= end:
            return
        time.sleep(0.02)


def wait_until(what, predicate, seconds=15.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        pump()
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    return None


class Driver:
    """The app's automation driver: one command a line, answered by one line."""

    def __init__(self, process):
        self.process = process

    def __call__(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        while True:
            line = self.process.stdout.readline()
            if not line:
                raise RuntimeError(f"the app ended during '{command}'")
            line = line.rstrip("\n")
            if line == "ok":
                pump()
                return
            if line.startswith("error"):
                raise RuntimeError(f"'{command}': {line}")


# ---- the reader's side


def children(node):
    try:
        return [node.get_child_at_index(i) for i in range(node.get_child_count())]
    except GLib.Error:
        return []


def walk(node):
    yield node
    for child in children(node):
        if child is not None:
            yield from walk(child)


def role(node):
    return node.get_role()


def states(node):
    return node.get_state_set()


def find_all(root, wanted_role=None, name=None):
    out = []
    for node in walk(root):
        try:
            if wanted_role is not None and role(node) != wanted_role:
                continue
            if name is not None and node.get_name() != name:
                continue
        except GLib.Error:
            continue
        out.append(node)
    return out


def showing(node):
    return states(node).contains(Atspi.StateType.SHOWING)


def find_app():
    desktop = Atspi.get_desktop(0)
    for app in children(desktop):
        if app is not None and app.get_name() == "Velmoro":
            return app
    return None


def text_of(dump, suffix):
    for obj in dump["objects"]:
        if obj["path"].endswith(suffix):
            return obj["text"]
    return None


class Events:
    def __init__(self, *kinds):
        self.seen = []
        self.listener = Atspi.EventListener.new(self.heard)
        for kind in kinds:
            self.listener.register(kind)

    def heard(self, event):
        try:
            self.seen.append((event.type, event.source, event.detail1, event.any_data))
        except GLib.Error:
            pass

    def take(self):
        seen, self.seen = self.seen, []
        return seen


def main():
    home = tempfile.mkdtemp(prefix="velmoro-screen-reader-")
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS")}
    env["HOME"] = home
    for variable, sub in (("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"), ("XDG_STATE_HOME", "state"),
                          ("XDG_RUNTIME_DIR", "run"), ("XDG_CONFIG_HOME", "config")):
        os.makedirs(os.path.join(home, sub), mode=0o700)
        env[variable] = os.path.join(home, sub)
    env["NO_AT_BRIDGE"] = "0"
    try:
        # A private session bus, and the desktop's accessibility bus with its registry on it.
        session = start(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env, stdout=subprocess.PIPE,
                        text=True)
        env["DBUS_SESSION_BUS_ADDRESS"] = session.stdout.readline().strip()
        start([LAUNCHER, "--launch-immediately"], env)
        os.environ.clear()
        os.environ.update(env)

        # The reference service, on a port of its own.
        url = None
        for _ in range(3):
            port = free_port()
            service = start([CATALOGUE, "--data", os.path.join(home, "catalogue"), "--port", str(port)],
                            dict(env, VELMORO_DEMO_PASSWORD=DEMO_PASSWORD), stdout=subprocess.DEVNULL,
                            stderr=open(os.path.join(home, "catalogue.log"), "w"))
            for _ in range(300):
                if service.poll() is not None:
                    break
                try:
                    urllib.request.urlopen(f"http://127.0.0.1:{port}/api/home", timeout=1)
                    url = f"http://127.0.0.1:{port}"
                    break
                except urllib.error.HTTPError:
                    url = f"http://127.0.0.1:{port}"
                    break
                except OSError:
                    time.sleep(0.1)
            if url:
                break
        if not check(url is not None, "the reference service answers"):
            return 1

        app = start([APP, "--headless", "--script", "-", "--service", url], dict(env, VELMORO_ACCESSIBILITY="1"),
                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=open(os.path.join(home, "app.log"), "w"),
                    text=True)
        drive = Driver(app)
        return read_the_shop(drive, home)
    finally:
        for process in reversed(processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
        if failures:
            for log in ("app.log", "catalogue.log"):
                path = os.path.join(home, log)
                if os.path.exists(path):
                    print(f"--- {log} (last lines)")
                    with open(path, errors="replace") as f:
                        print("".join(f.readlines()[-30:]))
        shutil.rmtree(home, ignore_errors=True)


def read_the_shop(drive, home):
    events = Events("object:state-changed:focused", "focus:", "object:children-changed", "object:text-changed")
    drive("wait-for Canvas/settingsPanel/helpSkipButton visible 120")

    # The app on the desktop, with its frame.
    app = wait_until("the app on the desktop", find_app)
    if not check(app is not None, "the app is on the desktop as Velmoro"):
        return 1
    check(role(app) == Atspi.Role.APPLICATION, "its root is an application")
    frame = app.get_child_at_index(0)
    check(frame is not None and role(frame) == Atspi.Role.FRAME, "under it, the app's frame")
    skip = wait_until("the help's skip", lambda: find_all(frame, Atspi.Role.PUSH_BUTTON, "Skip"))
    check(bool(skip), "the help shows its Skip button")
    drive("tap Canvas/settingsPanel/helpSkipButton")

    # A watch's page: its name as a heading, its price as the label after it, its buttons.
    drive("link velmoro://watch/57")
    drive(f"wait-for {WATCH_PAGE} visible 300")
    # Once the model is in, the page holds still: Try on is usable from then.
    drive(f"wait-for {WATCH_PAGE}/Preview/WatchModelView visible 900")
    name = price = None
    for _ in range(60):  # the watch's record arrives in a few frames
        drive(f"dump {home}/watch.json")
        with open(f"{home}/watch.json") as f:
            dump = json.load(f)
        name = text_of(dump, "/WatchNameText")
        price = text_of(dump, "/WatchPriceText")
        if name and price:
            break
        drive("wait 10")
    check(bool(name) and bool(price), f"the page shows a watch ({name}, {price})")

    def heading():
        found = [h for h in find_all(frame, Atspi.Role.HEADING) if h.get_name() == name]
        return found[0] if found else None

    title = wait_until("the watch's heading", heading)
    check(title is not None, f"the watch's name is a heading: {name}")
    if title is not None:
        parent = title.get_parent()
        siblings = children(parent)
        after = siblings[siblings.index(title) + 1] if title in siblings[:-1] else None
        check(after is not None and role(after) == Atspi.Role.LABEL and after.get_name() == price,
              f"the label after it is the price: {price}")
        text = title.get_text_iface()
        check(text is not None and text.get_text(0, -1) == name, "the heading's text reads its name")
    back = [b for b in find_all(frame, Atspi.Role.PUSH_BUTTON, "Back") if showing(b)]
    buy = find_all(frame, Atspi.Role.PUSH_BUTTON, "Buy")
    try_on = [b for b in find_all(frame, Atspi.Role.PUSH_BUTTON, "Try on") if showing(b)]
    check(len(back) == 1, "the back arrow is a button named Back")
    check(len(buy) == 1 and len(try_on) == 1, "Buy and Try on are buttons")
    # Enabled as the page shows them (Try on waits for the model, Buy for a usable shop link).
    for button, suffix in ((buy, "/WatchBuyButton"), (try_on, "/WatchTryButton")):
        usable = next(o["interactable"] for o in dump["objects"] if o["path"].endswith(suffix))
        if button:
            check(states(button[0]).contains(Atspi.StateType.ENABLED) == usable,
                  f"{button[0].get_name()} reads as {'enabled' if usable else 'disabled'}, as it shows")
    if back:
        extents = back[0].get_extents(Atspi.CoordType.WINDOW)
        check(extents.width > 0 and extents.height > 0 and extents.x < 200 and extents.y < 300,
              f"Back lies top left ({extents.x}, {extents.y}, {extents.width} x {extents.height})")
        action = back[0].get_action_iface()
        check(action is not None and action.get_action_name(0) == "click", "Back can be clicked by a reader")

    # Tab moves the focus from control to control; the reader hears each move. (The page's
    # first control has the focus since the page opened: the first Tab may only show it.)
    pump(0.3)
    events.take()
    heard = []
    for _ in range(4):
        drive("key tab")

        def focus_moved():
            got = [e for e in events.take() if e[0] == "object:state-changed:focused" and e[2] == 1]
            return got[-1] if got else None

        moved = wait_until("a focus event", focus_moved, 5)
        if moved is None:
            continue
        source = moved[1]
        heard.append(source.get_name())
        check(states(source).contains(Atspi.StateType.FOCUSED) and role(source) == Atspi.Role.PUSH_BUTTON
              and source.get_name(), f"the focused control reads as a named button: {source.get_name()}")
    check(len(heard) >= 3 and all(a != b for a, b in zip(heard, heard[1:])),
          f"each Tab is heard as a focus change to another control: {heard}")

    # A pop-up is announced: it comes as an alert with its message, and its button takes the focus.
    drive("key escape")
    drive(f"wait-for {WATCH_PAGE} hidden 120")
    pump(0.3)
    events.take()
    drive("link velmoro://watch/99999")
    drive("wait-for Canvas/PopUpObject visible 600")
    drive(f"dump {home}/popup.json")
    with open(f"{home}/popup.json") as f:
        message = text_of(json.load(f), "/PopUpText")

    def alert_came():
        for kind, source, _, child in events.seen:
            if kind.startswith("object:children-changed:add") and child is not None:
                try:
                    if role(child) == Atspi.Role.ALERT:
                        return child
                except GLib.Error:
                    pass
        return None

    alert = wait_until("the pop-up's arrival", alert_came, 10)
    check(alert is not None, "the pop-up arrives as an alert (children-changed)")
    if alert is not None:
        check(alert.get_name() == message, f"the alert is named by its message: {message}")
        check(states(alert).contains(Atspi.StateType.MODAL), "the alert is modal")
        labels = [c.get_name() for c in children(alert) if role(c) == Atspi.Role.LABEL]
        check(message in labels, "its message is a label inside it")

    def focus_in_alert():
        for kind, source, detail, _ in events.seen:
            if kind == "object:state-changed:focused" and detail == 1 and source.get_parent() == alert:
                return source
        return None

    ok = wait_until("the pop-up's button focused", focus_in_alert, 5)
    check(ok is not None and role(ok) == Atspi.Role.PUSH_BUTTON, "the pop-up's button takes the focus")
    if ok is not None:
        # A reader presses it: the pop-up goes.
        ok.do_action(0)
        drive("wait-for Canvas/PopUpObject hidden 120")
        check(True, "a reader's click on the pop-up's button closes it")

    # A watches list: rows are buttons in a list; hearts are toggle buttons that say what they do.
    drive("tap Canvas/BottomMenu/CategoriesButton")
    drive("tap Canvas/UIBackground/CategoriesPage/CategoryContent/Categories")
    drive("wait 60")
    drive(f"tap {CATEGORIES}0")
    drive(f"wait-for {WATCHES}0/Info visible 600")
    lists = wait_until("the watches list", lambda: [l for l in find_all(frame, Atspi.Role.LIST) if showing(l)
                                                      and find_all(l, Atspi.Role.TOGGLE_BUTTON)])
    check(bool(lists), "the watches are a list")
    if lists:
        hearts = find_all(lists[0], Atspi.Role.TOGGLE_BUTTON)
        check(all(h.get_name() in ("Add to favorites", "Remove from favorites") for h in hearts),
              "every heart is named for what it does")
        check(all(states(h).contains(Atspi.StateType.CHECKABLE) for h in hearts), "every heart is checkable")
        off = [h for h in hearts if not states(h).contains(Atspi.StateType.CHECKED)]
        check(all(h.get_name() == "Add to favorites" for h in off), "a heart that is off offers to add")
        drive(f"dump {home}/watches.json")
        with open(f"{home}/watches.json") as f:
            first = text_of(json.load(f), f"{WATCHES}0/Info/Name")
        rows = [c for c in children(lists[0]) if role(c) == Atspi.Role.PUSH_BUTTON]
        check(bool(rows) and bool(first) and rows[0].get_name().startswith(first),
              f"a row is a button named by its watch: {rows[0].get_name() if rows else None}")

    # Text fields: typing is heard; a password is never published.
    drive("tap Canvas/BottomMenu/ProfileButton")
    drive(f"wait-for {PROFILE}SignInPage visible 60")
    pump(0.3)
    events.take()
    drive(f"type {PROFILE}SignInPage/l_email demo@velmoro.example")

    def typed():
        got = [e for e in events.seen if e[0].startswith("object:text-changed:insert")]
        return got if got else None

    inserts = wait_until("typing heard", typed, 5)
    check(bool(inserts) and "".join(str(e[3]) for e in inserts) == "demo@velmoro.example",
          "what is typed into the e-mail field is heard as inserted text")
    email = [e for e in find_all(frame, Atspi.Role.ENTRY) if showing(e)]
    check(any(e.get_text_iface().get_text(0, -1) == "demo@velmoro.example" for e in email),
          "the e-mail field's text reads what was typed")
    events.take()
    drive(f"type {PROFILE}SignInPage/l_password {DEMO_PASSWORD}")
    pump(0.5)
    passwords = [p for p in find_all(frame, Atspi.Role.PASSWORD_TEXT) if showing(p)]
    check(len(passwords) == 1, "the password field is a password text")
    if passwords:
        text = passwords[0].get_text_iface()
        check(text.get_character_count() == 0 and text.get_text(0, -1) == "",
              "the password's text and length are not published")
    leaked = [e for e in events.take() if e[0].startswith("object:text-changed") and DEMO_PASSWORD in str(e[3])]
    check(not leaked, "no event carries the password")

    drive("quit")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
