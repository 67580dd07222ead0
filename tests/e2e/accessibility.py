#!/usr/bin/python3
# The program's window as a screen reader reads it, through the AT-SPI
# registry (at-spi2-core, python3-pyatspi). Run by e2e.sh's accessibility
# course on a private session bus, with the program started in simulator
# mode and an M50 with firmware C2 attached:
#   accessibility.py SECONDS
# Prints what it finds and exits 1 on the first thing missing: the install
# button named as it reads, the status line with its description and the
# upgrade offer; then, after pressing the button through its AT-SPI action,
# the status line's change announced, and the bar named by its text with a
# value that rises.
import sys
import time

import pyatspi
from gi.repository import Atspi, GLib

deadline = time.monotonic() + float(sys.argv[1])


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def find(node, predicate, depth=0):
    if node is None or depth > 8:
        return None
    if predicate(node):
        return node
    for child in node:
        found = find(child, predicate, depth + 1)
        if found is not None:
            return found
    return None


def wait_for(what, look):
    while time.monotonic() < deadline:
        found = look()
        if found:
            return found
        time.sleep(0.2)
    fail("no " + what)


def application():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "veltrin-upgrade":
            return app
    return None


app = wait_for("application veltrin-upgrade in the registry", application)
# Roles are compared by their number, as screen readers do: their names are
# libatspi's words for them, which change between its versions (role 43 is
# "push button" in at-spi2-core 2.46, "button" in 2.56).
PUSH_BUTTON, LABEL, PROGRESS_BAR = pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_LABEL, pyatspi.ROLE_PROGRESS_BAR
role = lambda node, wanted: node.getRole() == wanted
button = wait_for("push button", lambda: find(app, lambda n: role(n, PUSH_BUTTON)))
status = wait_for("status line", lambda: find(app, lambda n: role(n, LABEL) and n.description))
bar = wait_for("progress bar", lambda: find(app, lambda n: role(n, PROGRESS_BAR)))
print("button:", repr(button.name))
if button.name != "4. Click here to start upgrade":
    fail("the button is not named as it reads")
print("status description:", repr(status.description))
offer = "Connected to an M50 with firmware version C2"
wait_for("upgrade offer on the status line", lambda: status.name.strip() == offer)
print("status:", repr(status.name.strip()))

events = []


def listen(event):
    source = event.source
    if source is None:
        return
    value = None
    if event.type.startswith("object:property-change:accessible-value") or event.type == "object:value-changed":
        value = source.queryValue().currentValue
    events.append((source.getRole(), event.type, source.name, value))


for kind in ("object:property-change:accessible-name", "object:property-change:accessible-value",
             "object:value-changed", "object:announcement"):
    pyatspi.Registry.registerEventListener(listen, kind)

action = button.queryAction()
names = [action.getName(i) for i in range(action.nActions)]
print("button actions:", names)
if "Press" not in names:
    fail("the button has no Press action")
action.doAction(names.index("Press"))


def seen_enough():
    barValues = [value for kind, _, _, value in events if kind == PROGRESS_BAR and value is not None]
    barNamed = any(kind == PROGRESS_BAR and "name" in event and name.startswith("Upgrading firmware")
                   for kind, event, name, _ in events)
    statusChanged = any(kind == LABEL and "name" in event and "Writing the new firmware" in name
                        for kind, event, name, _ in events)
    return barNamed and statusChanged and len(barValues) >= 3 and barValues[-1] > barValues[0]


def stop():
    if seen_enough() or time.monotonic() > deadline:
        pyatspi.Registry.stop()
        return False
    return True


GLib.timeout_add(200, stop)
pyatspi.Registry.start()
for kind, event, name, value in events:
    print("event:", Atspi.role_get_name(kind), event, repr(name.strip()), "" if value is None else value)
if not seen_enough():
    fail("the press was not followed by the status line's change, the bar's name and its rising value")
print("bar:", repr(bar.name), "value", bar.queryValue().currentValue)
print("PASS: accessibility")
