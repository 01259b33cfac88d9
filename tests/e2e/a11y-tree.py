#!/usr/bin/python3
# Lists what a screen reader gets from the running client over AT-SPI: every
# focusable control with its role, name and description. Exits 1 when a
# focusable control that is showing has no name, 2 when the client is not found.
#   a11y-tree.py PID [--status-change] [--patient-list]
# With --status-change it then presses Alt+V (xdotool) and waits until the bus
# announces the status panel's new state, as a screen reader would hear it.
# With --patient-list it presses Strg+F and reads the patient list: its filter
# (focused), its table and the line that says how many or why none.
import subprocess
import sys
import time

import pyatspi

from a11y_app import find_app

pid = int(sys.argv[1])
app = find_app(pid)

nameless = []
count = 0


def walk(node, depth=0):
    global count
    try:
        states = node.getState()
        role = node.getRoleName()
        name = node.name or ""
        description = node.description or ""
    except Exception:
        return
    if states.contains(pyatspi.STATE_FOCUSABLE) and states.contains(pyatspi.STATE_SHOWING):
        count += 1
        print(f"{role:16} {name!r:48} {description!r}")
        if not name.strip():
            nameless.append(role)
    # Table cells are the grid's rows; listing the grid itself is enough here.
    if role in ("table", "tree table"):
        return
    for i in range(node.childCount):
        walk(node.getChildAtIndex(i), depth + 1)


walk(app)
print(f"a11y: {count} focusable controls, {len(nameless)} without a name")
if nameless:
    sys.exit(1)

if "--status-change" in sys.argv:
    from gi.repository import GLib

    heard = []

    def on_name(event):
        try:
            if event.source.get_process_id() == pid:
                heard.append((event.source.getRoleName(), event.source.name))
        except Exception:
            pass

    pyatspi.Registry.registerEventListener(on_name, "object:property-change:accessible-name")
    subprocess.run(["xdotool", "key", "alt+v"], check=True)
    context = GLib.MainContext.default()
    deadline = time.time() + 10
    while time.time() < deadline and ("panel", "Connecting...") not in heard:
        context.iteration(False)
        time.sleep(0.02)
    pyatspi.Registry.deregisterEventListener(on_name, "object:property-change:accessible-name")
    if ("panel", "Connecting...") not in heard:
        print(f"a11y: the status change was not announced (heard {heard})", file=sys.stderr)
        sys.exit(1)
    print("a11y: announced: panel 'Connecting...'")
if "--patient-list" in sys.argv:
    def every(node):
        try:
            yield node
            for i in range(node.childCount):
                yield from every(node.getChildAtIndex(i))
        except Exception:
            return

    subprocess.run(["xdotool", "key", "ctrl+f"], check=True)
    found = {}
    deadline = time.time() + 10
    while time.time() < deadline:
        found = {}
        for n in every(find_app(pid)):
            try:
                role, name, description, states = n.getRoleName(), n.name or "", n.description or "", n.getState()
            except Exception:
                continue
            if name == "Patienten suchen" and states.contains(pyatspi.STATE_FOCUSED):
                found["filter"] = role
            elif role == "table" and name == "Patienten im Einsatz":
                found["table"] = role
            elif role == "label" and description == "Stand der Liste" and name.strip():
                found["state"] = name
        if len(found) == 3:
            break
        time.sleep(0.1)
    print(f"a11y: patient list: {found}")
    if len(found) != 3:
        print("a11y: the patient list is not read whole (filter focused, table, state line)", file=sys.stderr)
        sys.exit(1)
sys.exit(0)
