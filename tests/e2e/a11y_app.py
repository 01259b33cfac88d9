# The running process PID as the accessibility bus knows it, for the AT-SPI
# readers beside this file. Exits 2 when it does not appear there within 10 s.
import sys
import time

import pyatspi


def find_app(pid):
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
            return app
        time.sleep(0.1)
    if app is None:
        print("a11y: the process is not on the accessibility bus", file=sys.stderr)
        sys.exit(2)
    return app
