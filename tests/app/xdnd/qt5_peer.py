#!/usr/bin/env python3
"""A Qt 5 program on the test display, as the PATTERN page meets one: a window
that takes a dropped file, or a window that drags a file out.

  qt5_peer.py drop-target <out-file> <x> <y> <width> <height> [seconds]
  qt5_peer.py drag-source <file> <log-file> <x> <y> <width> <height> [seconds]

drop-target: accepts drops of "text/uri-list" as a typical Qt program does
(it takes the action Qt proposes). The bytes of the dropped data, exactly as
they arrived, go to <out-file> (through a sibling file and a rename); what the
drag offered and what was answered go to <out-file>.json; every step is a line
of <out-file>.log: "ready", "enter", "position", "leave", "drop". Ends with 0
after a drop, 2 when nothing was dropped in time.

drag-source: the first movement of a press on the window drags the file out
as a URL (Qt turns it into text/uri-list). Lines of <log-file>: "ready",
"started", "finished <action>". Ends with 0 after a finished drag, 2 when none
finished in time.
"""

import json
import sys

from peer_files import append_line, place_and_seconds, write_whole

from PyQt5.QtCore import QMimeData, Qt, QTimer, QUrl
from PyQt5.QtGui import QDrag
from PyQt5.QtWidgets import QApplication, QWidget

ACTIONS = ((Qt.CopyAction, "copy"), (Qt.MoveAction, "move"), (Qt.LinkAction, "link"))


def action_name(action):
    for flag, name in ACTIONS:
        if action == flag:
            return name
    return "none" if action == Qt.IgnoreAction else "other"


def action_names(actions):
    return [name for flag, name in ACTIONS if int(actions) & int(flag)]


class DropTarget(QWidget):
    def __init__(self, out):
        super().__init__()
        self.out = out
        self.record = {}
        self.dropped = False
        self.setAcceptDrops(True)
        self.setWindowTitle("Qt 5 drop target")
        self.setStyleSheet("background-color: #d0f0d0")

    def log(self, line):
        append_line(self.out + ".log", line)

    def dragEnterEvent(self, event):
        self.log("enter")
        mime = event.mimeData()
        self.record.update(
            types=list(mime.formats()),
            possibleActions=action_names(event.possibleActions()),
            proposedAction=action_name(event.proposedAction()))
        if mime.hasFormat("text/uri-list"):
            event.acceptProposedAction()

    def dragMoveEvent(self, event):
        self.log("position")
        if event.mimeData().hasFormat("text/uri-list"):
            event.acceptProposedAction()
            self.record["answered"] = action_name(event.dropAction())

    def dragLeaveEvent(self, event):
        self.log("leave")

    def dropEvent(self, event):
        self.log("drop")
        mime = event.mimeData()
        raw = bytes(mime.data("text/uri-list"))
        event.acceptProposedAction()
        self.record["dropAction"] = action_name(event.dropAction())
        self.record["urls"] = [url.toString() for url in mime.urls()]
        write_whole(self.out + ".json", json.dumps(self.record).encode())
        write_whole(self.out, raw)
        self.dropped = True
        # Let the drop's end reach the source before the window goes.
        QTimer.singleShot(300, QApplication.instance().quit)


class DragSource(QWidget):
    def __init__(self, path, log):
        super().__init__()
        self.path = path
        self.logFile = log
        self.started = False
        self.finished = False
        self.setWindowTitle("Qt 5 drag source")
        self.setStyleSheet("background-color: #f0d0d0")

    def mouseMoveEvent(self, event):
        if self.started or not (event.buttons() & Qt.LeftButton):
            return
        self.started = True
        mime = QMimeData()
        mime.setUrls([QUrl.fromLocalFile(self.path)])
        drag = QDrag(self)
        drag.setMimeData(mime)
        append_line(self.logFile, "started")
        action = drag.exec_(Qt.CopyAction)
        append_line(self.logFile, "finished " + action_name(action))
        self.finished = True
        QTimer.singleShot(300, QApplication.instance().quit)


def place(widget, x, y, width, height):
    widget.setGeometry(x, y, width, height)
    widget.show()


def main(argv):
    if len(argv) < 7 or argv[1] not in ("drop-target", "drag-source"):
        sys.stderr.write(__doc__)
        return 64
    app = QApplication(argv[:1])
    if argv[1] == "drop-target":
        out = argv[2]
        x, y, width, height, seconds = place_and_seconds(argv, 3)
        window = DropTarget(out)
        log = out + ".log"
        done = lambda: window.dropped
    else:
        if len(argv) < 8:
            sys.stderr.write(__doc__)
            return 64
        x, y, width, height, seconds = place_and_seconds(argv, 4)
        window = DragSource(argv[2], argv[3])
        log = argv[3]
        done = lambda: window.finished
    place(window, x, y, width, height)
    # "ready" once the window is mapped and drawn, so the test may point at it.
    def report_when_exposed():
        handle = window.windowHandle()
        if handle is not None and handle.isExposed():
            QTimer.singleShot(100, lambda: append_line(log, "ready"))
        else:
            QTimer.singleShot(20, report_when_exposed)

    report_when_exposed()
    QTimer.singleShot(seconds * 1000, app.quit)
    app.exec_()
    return 0 if done() else 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
