#!/usr/bin/python3
# Prints what a screen reader can read from the running process PID over AT-SPI:
# every object of its windows with its role and name, one per line, indented by
# depth. Exits 2 when the process is not on the accessibility bus.
#   a11y-read.py PID
import sys
import time

import pyatspi

pid = int(sys.argv[1])
app = None
for _ in range(100):
    for candidate in pyatspi.Registry.getDesktop(0):
        try:
            # The bus names the process; nothing is asked of the application itself.
            if candidate is not None and candidate.get_process_id() == pid:
                app = candidate
        except Exception:
            pass
    if app is not None and app.childCount > 0:
        break
    time.sleep(0.1)
if app is None:
    print("a11y: the process is not on the accessibility bus", file=sys.stderr)
    sys.exit(2)


def walk(node, depth=0):
    try:
        print(f"{'  ' * depth}{node.getRoleName()}: {node.name or ''}")
        children = [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:
        return
    for child in children:
        walk(child, depth + 1)


walk(app)
