"""What the desktop peers of the rig share: how they read their window's place
from the command line, and what they write: log lines, appended one at a time,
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


def place_and_seconds(argv, first):
    """x, y, width and height from argv[first:first + 4], then the seconds to
    wait (60 unless given)."""
    x, y, width, height = (int(v) for v in argv[first:first + 4])
    seconds = int(argv[first + 4]) if len(argv) > first + 4 else 60
    return x, y, width, height, seconds
