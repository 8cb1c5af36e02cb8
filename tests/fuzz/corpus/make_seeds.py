#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora, each file made by hand from the
format it stands for. Run it again after changing it; the files it writes are
kept in the repository."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(HERE, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def crc16_xmodem(data):
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else (crc << 1)
            crc &= 0xFFFF
    return crc


# Project files: the project block (0x83 'I', version 4, name, bitmaps of
# 8 bytes at 44 + 232 t) and one pattern block ("seq", version 3) per pattern.
def project_block(name, patterns_per_track):
    b = bytearray(4096)
    b[0:4] = b"\x83I\x00\x04"
    b[4:4 + len(name)] = name
    for t, count in enumerate(patterns_per_track):
        for p in range(count):
            b[44 + 232 * t + (p >> 3)] |= 0x80 >> (p & 7)
    return bytes(b)


def pattern_block(marker):
    b = bytearray(4096)
    b[0:4] = b"seq\x03"
    b[4] = marker
    return bytes(b)


write("project_file_fuzz", "empty-project.prj", project_block(b"Empty", []))
write("project_file_fuzz", "two-patterns.prj",
      project_block(b"Song", [1, 1]) + pattern_block(1) + pattern_block(2))
write("project_file_fuzz", "truncated.prj", project_block(b"Cut", [2]) + pattern_block(1)[:100])

# Device project lists: N, N entries of id, u16 count (big-endian), 33-byte
# name, then project capacity, u16 pattern capacity and the current id.
def project_list(entries, projects_left, patterns_left, current):
    b = bytes([len(entries)])
    for pid, count, name in entries:
        b += bytes([pid]) + struct.pack(">H", count) + name.ljust(33, b"\x00")[:33]
    return b + bytes([projects_left]) + struct.pack(">H", patterns_left) + bytes([current])


write("project_list_fuzz", "no-projects.bin", project_list([], 128, 1024, 0))
write("project_list_fuzz", "two-projects.bin",
      project_list([(1, 3, b"Song"), (2, 1024, b"A" * 33)], 126, 1000, 2))

# Framed transfers from the device: a start report (0xA0, type, seq 0, u32
# size, u16 CRC, little-endian) and numbered data reports of 60 bytes each.
def transfer(data_type, payload, crc=None):
    crc = crc16_xmodem(payload) if crc is None else crc
    reports = bytes([0xA0, data_type, 0, 0]) + struct.pack("<IH", len(payload), crc)
    reports = reports.ljust(64, b"\x00")
    for seq, offset in enumerate(range(0, len(payload), 60), start=1):
        chunk = payload[offset:offset + 60]
        reports += (bytes([0xA1, data_type]) + struct.pack("<H", seq) + chunk).ljust(64, b"\x00")
    return reports


write("hid_receiver_fuzz", "ten-bytes.bin", transfer(0x31, bytes(range(10))))
write("hid_receiver_fuzz", "project-list-answer.bin",
      transfer(0x00, project_list([(1, 3, b"Song")], 127, 1021, 1)))
write("hid_receiver_fuzz", "bad-crc.bin", transfer(0x04, b"\x01", crc=0x1234))

# Value trees in JUCE's stream form: type name, compressed property count,
# each name and var (string: compressed length + 1, marker 5, UTF-8 with NUL),
# compressed child count. Then the tagged forms around it.
def compressed_int(v):
    body = b""
    while v > 0:
        body += bytes([v & 0xFF])
        v >>= 8
    return bytes([len(body)]) + body


def string_var(text):
    utf8 = text.encode() + b"\x00"
    return compressed_int(len(utf8) + 1) + b"\x05" + utf8


tree = (b"DirectorySetting\x00" + compressed_int(1) + b"dataDirectory\x00" +
        string_var("/home/user/ORVELD/VELIO") + compressed_int(0))
write("value_tree_fuzz", "bare.bin", tree)
write("value_tree_fuzz", "gzip.bin", b"vltrgzip" + zlib.compress(tree, 1))
write("value_tree_fuzz", "fish-non.bin", b"vltrfishnon " + bytes(range(64)))
write("value_tree_fuzz", "fish-gzip.bin", b"vltrfishgzip" + zlib.compress(bytes(range(64)), 1))
write("value_tree_fuzz", "nested.bin",
      b"Outer\x00" + compressed_int(0) + compressed_int(1) + tree)

# HID report descriptors: the device's (vendor page, 64-byte input and
# output reports), one with report ids and push/pop, and one with a long item.
write("report_descriptor_fuzz", "velio.bin",
      bytes([0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x40, 0x09, 0x01,
             0x81, 0x02, 0x09, 0x01, 0x91, 0x02, 0xC0]))
write("report_descriptor_fuzz", "report-ids.bin",
      bytes([0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x75, 0x08, 0x95, 0x20,
             0x81, 0x02, 0xA4, 0x85, 0x02, 0x95, 0x3F, 0x91, 0x02, 0xB4, 0x81, 0x02, 0xC0]))
write("report_descriptor_fuzz", "long-item.bin",
      bytes([0xFE, 0x02, 0x10, 0xAA, 0xBB, 0x75, 0x08, 0x96, 0x00, 0x01, 0x81, 0x02]))

# A Standard MIDI File, format 0, 480 ticks a quarter: one note of a quarter
# with running status for its note-off (a note-on of velocity 0), then the
# end of the track. The stored MIDI fixtures are further seeds.
track = (b"\x00\x90\x3c\x64" + b"\x83\x60\x3c\x00" + b"\x00\xff\x2f\x00")
write("smf_reader_fuzz", "one-note.mid",
      b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(track)) + track)
