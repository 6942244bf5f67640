"""Version 2 pictures built byte by byte for the tests: a frame, solid
rectangles and 32-bit bitmaps whose pixels the tests know."""

import struct

PREFIX = bytes(512)


def _word(v):
    return struct.pack(">H", v & 0xFFFF)


def _rect(top, left, bottom, right):
    return struct.pack(">hhhh", top, left, bottom, right)


class Picture:
    """A picture of `width` x `height` points (72 to the inch)."""

    def __init__(self, width, height):
        self.width, self.height = width, height
        self.ops = bytearray()

    def rect(self, top, left, bottom, right, rgb):
        """A rectangle painted in an RGB colour (8 bits a channel)."""
        self.ops += _word(0x1A) + b"".join(_word(c * 257) for c in rgb)
        self.ops += _word(0x31) + _rect(top, left, bottom, right)
        return self

    def bitmap(self, top, left, width, height, pixel):
        """A 32-bit PackBits bitmap placed at (left, top), pixel(x, y) giving
        its (r, g, b)."""
        row_bytes = 4 * width
        ops = bytearray(_word(0x9A) + struct.pack(">I", 0xFF))
        ops += _word(0x8000 | row_bytes) + _rect(0, 0, height, width)
        ops += _word(0) + _word(4) + struct.pack(">III", 0, 0x480000, 0x480000)
        ops += _word(16) + _word(32) + _word(3) + _word(8) + bytes(12)
        ops += _rect(0, 0, height, width) + _rect(top, left, top + height, left + width) + _word(0)
        for y in range(height):
            row = bytearray()
            for c in range(3):
                row += bytes(pixel(x, y)[c] for x in range(width))
            packed = bytearray()
            for start in range(0, len(row), 128):
                chunk = row[start:start + 128]
                packed += bytes([len(chunk) - 1]) + chunk
            ops += (_word(len(packed)) if row_bytes > 250 else bytes([len(packed)])) + packed
        if len(ops) % 2:
            ops += b"\0"
        self.ops += ops
        return self

    def bytes(self, file_header=True):
        body = _word(0) + _rect(0, 0, self.height, self.width)
        body += _word(0x11) + _word(0x2FF) + _word(0xC00) + _word(0xFFFF) + _word(0xFFFF) + bytes(20)
        body += self.ops + _word(0xFF)
        return (PREFIX if file_header else b"") + body
