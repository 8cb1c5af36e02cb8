#!/usr/bin/env python3
"""A GTK 3 program on the test display, as the PATTERN page meets one: a window
that takes a dropped file, or a window that drags a file out.

  gtk3_peer.py drop-target <out-file> <x> <y> <width> <height> [seconds]
  gtk3_peer.py drag-source <file> <log-file> <x> <y> <width> <height> [seconds]

drop-target: accepts drops of "text/uri-list" as a typical GTK program does
(it answers the action the source suggests when the source offers it, else
Copy). The bytes of the dropped data, exactly as they arrived, go to
<out-file> (through a sibling file and a rename); what the drag offered and
what was answered go to <out-file>.json; every step is a line of
<out-file>.log: "ready", "enter", "position", "leave", "drop". Ends with 0
after a drop, 2 when nothing was dropped in time.

drag-source: a press and movement on the window drags the file out as
text/uri-list. Lines of <log-file>: "ready", "started", "finished". Ends with
0 after a finished drag, 2 when none finished in time.
"""

import json
import os
import sys

from peer_files import append_line, place_and_seconds, write_whole

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

URI_LIST = "text/uri-list"
ACTIONS = ((Gdk.DragAction.COPY, "copy"), (Gdk.DragAction.MOVE, "move"), (Gdk.DragAction.LINK, "link"),
           (Gdk.DragAction.ASK, "ask"), (Gdk.DragAction.PRIVATE, "private"))


def action_names(actions):
    return [name for flag, name in ACTIONS if int(actions) & int(flag)]


def action_name(action):
    names = action_names(action)
    return names[0] if names else "none"


def make_window(title, colour, x, y, width, height):
    window = Gtk.Window(title=title)
    window.set_decorated(False)
    window.move(x, y)
    window.set_default_size(width, height)
    style = Gtk.CssProvider()
    style.load_from_data(("window { background-color: %s; }" % colour).encode())
    window.get_style_context().add_provider(style, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
    area = Gtk.EventBox()
    window.add(area)
    return window, area


class DropTarget:
    def __init__(self, out, x, y, width, height):
        self.out = out
        self.record = {}
        self.dropped = False
        self.inside = False
        self.window, area = make_window("GTK 3 drop target", "#d0e0ff", x, y, width, height)
        area.drag_dest_set(0, [Gtk.TargetEntry.new(URI_LIST, 0, 0)], Gdk.DragAction.COPY | Gdk.DragAction.MOVE)
        area.connect("drag-motion", self.on_motion)
        area.connect("drag-leave", self.on_leave)
        area.connect("drag-drop", self.on_drop)
        area.connect("drag-data-received", self.on_data)

    def log(self, line):
        append_line(self.out + ".log", line)

    def on_motion(self, widget, context, x, y, time):
        if not self.inside:
            self.inside = True
            self.log("enter")
            self.record.update(
                types=[target.name() for target in context.list_targets()],
                possibleActions=action_names(context.get_actions()),
                proposedAction=action_name(context.get_suggested_action()))
        self.log("position")
        offered = widget.drag_dest_find_target(context, None)
        if offered is None or offered.name() != URI_LIST:
            Gdk.drag_status(context, Gdk.DragAction(0), time)
            return True
        suggested = context.get_suggested_action()
        action = suggested if int(context.get_actions()) & int(suggested) else Gdk.DragAction.COPY
        self.record["answered"] = action_name(action)
        Gdk.drag_status(context, action, time)
        return True

    def on_leave(self, widget, context, time):
        self.inside = False
        self.log("leave")

    def on_drop(self, widget, context, x, y, time):
        self.log("drop")
        widget.drag_get_data(context, Gdk.Atom.intern(URI_LIST, False), time)
        return True

    def on_data(self, widget, context, x, y, data, info, time):
        raw = data.get_data() or b""
        self.record["dropAction"] = action_name(context.get_selected_action())
        self.record["urls"] = list(data.get_uris() or [])
        write_whole(self.out + ".json", json.dumps(self.record).encode())
        write_whole(self.out, bytes(raw))
        Gtk.drag_finish(context, bool(raw), False, time)
        self.dropped = True
        # Let the drop's end reach the source before the window goes.
        GLib.timeout_add(300, Gtk.main_quit)


class DragSource:
    def __init__(self, path, log, x, y, width, height):
        self.uri = GLib.filename_to_uri(os.path.abspath(path), None)
        self.logFile = log
        self.finished = False
        self.window, area = make_window("GTK 3 drag source", "#ffd8d8", x, y, width, height)
        area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new(URI_LIST, 0, 0)],
                             Gdk.DragAction.COPY)
        area.connect("drag-begin", lambda *a: append_line(self.logFile, "started"))
        area.connect("drag-data-get", self.on_data_get)
        area.connect("drag-end", self.on_end)

    def on_data_get(self, widget, context, data, info, time):
        data.set_uris([self.uri])

    def on_end(self, widget, context):
        append_line(self.logFile, "finished")
        self.finished = True
        GLib.timeout_add(300, Gtk.main_quit)


def main(argv):
    if len(argv) < 7 or argv[1] not in ("drop-target", "drag-source"):
        sys.stderr.write(__doc__)
        return 64
    if argv[1] == "drop-target":
        x, y, width, height, seconds = place_and_seconds(argv, 3)
        peer = DropTarget(argv[2], x, y, width, height)
        log = argv[2] + ".log"
        done = lambda: peer.dropped
    else:
        if len(argv) < 8:
            sys.stderr.write(__doc__)
            return 64
        x, y, width, height, seconds = place_and_seconds(argv, 4)
        peer = DragSource(argv[2], argv[3], x, y, width, height)
        log = argv[3]
        done = lambda: peer.finished

    # "ready" once the window is mapped and has had time to draw, so the test
    # may point at it.
    def on_mapped(*args):
        GLib.timeout_add(200, lambda: append_line(log, "ready") and False)
        return False

    peer.window.connect("map-event", on_mapped)
    peer.window.show_all()
    GLib.timeout_add_seconds(seconds, Gtk.main_quit)
    Gtk.main()
    return 0 if done() else 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
