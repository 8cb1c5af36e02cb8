"""What the desktop peers of the rig write: log lines, appended one at a time,
and received data, put in place whole (through a sibling file and a rename) so
that the rig never reads half of it."""

import os


def append_line(path, line):
    with open(path, "a") as log:
        log.write(line + "\n")


def write_whole(path, data):
    partial = path + ".partial"
    with open(partial, "wb") as out:
        out.write(data)
    os.replace(partial, path)
