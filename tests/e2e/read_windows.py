#!/usr/bin/python3
"""Reads one process's windows as a screen reader does, through the
accessibility bus (AT-SPI), and prints them as one line of JSON: a list of
{"title", "role", "labels", "buttons"}, where each button is {"name", "x",
"y"} with the centre of the button on the screen. Prints [] until the
process has joined the bus.

    read_windows.py PID
"""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402 - needs the version first

LABEL_ROLES = {Atspi.Role.LABEL, Atspi.Role.STATIC}


def walk(node, window, depth=0):
    if node is None or depth > 30:
        return
    role = node.get_role()
    if role in LABEL_ROLES:
        window["labels"].append(node.get_name())
    elif role == Atspi.Role.PUSH_BUTTON:
        box = node.get_extents(Atspi.CoordType.SCREEN)
        window["buttons"].append(
            {"name": node.get_name(), "x": box.x + box.width // 2, "y": box.y + box.height // 2}
        )
    for index in range(node.get_child_count()):
        walk(node.get_child_at_index(index), window, depth + 1)


def windows_of(pid):
    desktop = Atspi.get_desktop(0)
    found = []
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is None or app.get_process_id() != pid:
            continue
        for child in range(app.get_child_count()):
            node = app.get_child_at_index(child)
            if node is None:
                continue
            window = {
                "title": node.get_name(),
                "role": node.get_role_name(),
                "labels": [],
                "buttons": [],
            }
            walk(node, window)
            found.append(window)
    return found


if __name__ == "__main__":
    print(json.dumps(windows_of(int(sys.argv[1]))), flush=True)
