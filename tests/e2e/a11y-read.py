#!/usr/bin/python3
# Prints what a screen reader can read from the running process PID over AT-SPI:
# every object of its windows with its role and name, one per line, indented by
# depth. Exits 2 when the process is not on the accessibility bus.
#   a11y-read.py PID
import sys

from a11y_app import find_app

app = find_app(int(sys.argv[1]))


def walk(node, depth=0):
    try:
        print(f"{'  ' * depth}{node.getRoleName()}: {node.name or ''}")
        children = [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:
        return
    for child in children:
        walk(child, depth + 1)


walk(app)
