#!/usr/bin/python3
"""Asks a window "are you alive?" as a desktop does before it offers to force
quit (_NET_WM_PING, every 100 ms) until STOPFILE exists, then prints how many
pings went out, how many answers came back and the longest wait for one (an
answer still missing counts with the time it has waited).

    wm-ping.py WINDOW_ID STOPFILE
"""
import os
import sys
import time

from Xlib import X, display, protocol


def main():
    d = display.Display()
    root = d.screen().root
    win = d.create_resource_object("window", int(sys.argv[1], 0))
    stop_file = sys.argv[2]
    wm_protocols = d.intern_atom("WM_PROTOCOLS")
    ping = d.intern_atom("_NET_WM_PING")
    # The answer goes to the root window, to whoever listens for its structure
    # (Qt sends it with that mask and the window manager's redirect mask).
    root.change_attributes(event_mask=X.StructureNotifyMask)
    d.flush()
    waiting, worst, pings, pongs, stamp = {}, 0.0, 0, 0, 1000
    next_ping = 0.0
    stopped_at = None
    while True:
        now = time.monotonic()
        if stopped_at is None and os.path.exists(stop_file):
            stopped_at = now
        if stopped_at is None and now >= next_ping:
            stamp += 1
            event = protocol.event.ClientMessage(window=win, client_type=wm_protocols,
                                                 data=(32, [ping, stamp, win.id, 0, 0]))
            win.send_event(event, event_mask=0)
            d.flush()
            waiting[stamp] = now
            pings += 1
            next_ping = now + 0.1
        while d.pending_events():
            e = d.next_event()
            if e.type == X.ClientMessage and e.client_type == wm_protocols:
                data = e.data[1]
                if data[0] == ping and data[1] in waiting:
                    worst = max(worst, now - waiting.pop(data[1]))
                    pongs += 1
        if waiting:
            worst = max(worst, now - min(waiting.values()))
        if stopped_at is not None and (not waiting or now - stopped_at > 2.0):
            break
        time.sleep(0.005)
    print(f"pings {pings} pongs {pongs} worst_ms {int(worst * 1000)}")


if __name__ == "__main__":
    main()
