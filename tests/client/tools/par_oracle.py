#!/usr/bin/python3
"""An outside reader and writer of auto-test scripts (*.par), built on
struct alone: a big-endian int32 step count, then per step int32 object,
the time text, int32 pcCommand for a desktop step (object 1) or int32
phoneCommand, binary64 x and y and int32 orientation for a phone step
(object 0), then the remark. A text is a uint32 byte count and UTF-16BE
code units; FF FF FF FF is a null text.

  par_oracle.py write FILE    steps as JSON on standard input
  par_oracle.py read FILE     steps as JSON on standard output
"""

import json
import struct
import sys

NULL_TEXT = 0xFFFFFFFF


def pack_text(text):
    if text is None:
        return struct.pack(">I", NULL_TEXT)
    data = text.encode("utf-16-be")
    return struct.pack(">I", len(data)) + data


def encode(steps):
    out = [struct.pack(">i", len(steps))]
    for step in steps:
        out.append(struct.pack(">i", step["object"]))
        out.append(pack_text(step["time"]))
        if step["object"] == 1:
            out.append(struct.pack(">i", step["pcCommand"]))
        elif step["object"] == 0:
            out.append(struct.pack(">idd", step["phoneCommand"], step["x"], step["y"]))
            out.append(struct.pack(">i", step["orientation"]))
        out.append(pack_text(step["remark"]))
    return b"".join(out)


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, fmt):
        values = struct.unpack_from(fmt, self.data, self.pos)
        self.pos += struct.calcsize(fmt)
        return values

    def text(self):
        (size,) = self.take(">I")
        if size == NULL_TEXT:
            return None
        raw = self.data[self.pos:self.pos + size]
        if len(raw) != size or size % 2:
            raise ValueError("bad text at %d" % self.pos)
        self.pos += size
        return raw.decode("utf-16-be")


def decode(data):
    reader = Reader(data)
    (count,) = reader.take(">i")
    steps = []
    for _ in range(count):
        step = {}
        (step["object"],) = reader.take(">i")
        step["time"] = reader.text()
        if step["object"] == 1:
            (step["pcCommand"],) = reader.take(">i")
        elif step["object"] == 0:
            step["phoneCommand"], step["x"], step["y"], step["orientation"] = reader.take(">iddi")
        step["remark"] = reader.text()
        steps.append(step)
    if reader.pos != len(data):
        raise ValueError("%d bytes after the last step" % (len(data) - reader.pos))
    return steps


def main():
    command, path = sys.argv[1], sys.argv[2]
    if command == "write":
        with open(path, "wb") as f:
            f.write(encode(json.load(sys.stdin)))
    else:
        with open(path, "rb") as f:
            json.dump(decode(f.read()), sys.stdout)


if __name__ == "__main__":
    main()
