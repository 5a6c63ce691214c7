"""Builders for PCL test files: escape sequences, raster rows in the three
compression modes, and whole pages made from a bitmap."""


ESC = b"\x1b"


def seq(text):
    """An escape sequence from its characters, blanks dropped:
    seq("* t 300 R") is ESC * t 3 0 0 R."""
    return ESC + text.replace(" ", "").encode("latin-1")


def _run_length(data, i, limit):
    """How many bytes from data[i] on equal it, at most limit."""
    run = 1
    while i + run < len(data) and run < limit and data[i + run] == data[i]:
        run += 1
    return run


def pack_bits(data):
    """Mode 2 (PackBits) encoding of one row."""
    out = bytearray()
    i, n = 0, len(data)
    while i < n:
        run = _run_length(data, i, 128)
        if run >= 2:
            out += bytes([257 - run, data[i]])
            i += run
            continue
        start = i
        while i < n and i - start < 128:
            if i + 1 < n and data[i + 1] == data[i]:
                break
            i += 1
        out += bytes([i - start - 1]) + bytes(data[start:i])
    return bytes(out)


def run_pairs(data):
    """Mode 1 encoding of one row: (repeat - 1, byte) pairs."""
    out = bytearray()
    i, n = 0, len(data)
    while i < n:
        run = _run_length(data, i, 256)
        out += bytes([run - 1, data[i]])
        i += run
    return bytes(out)


def encode_row(data, mode):
    if mode == 0:
        return bytes(data)
    if mode == 1:
        return run_pairs(data)
    if mode == 2:
        return pack_bits(data)
    raise ValueError(mode)


def row(data, mode=0):
    """ESC * b # W with the row's data, encoded in the given mode."""
    encoded = encode_row(data, mode)
    return seq("* b %d W" % len(encoded)) + encoded


def pack_pixels(pixels):
    """A list of 0/1 pixels (1 = dot) to row bytes, leftmost pixel in the top bit."""
    out = bytearray((len(pixels) + 7) // 8)
    for i, p in enumerate(pixels):
        if p:
            out[i // 8] |= 0x80 >> (i % 8)
    return bytes(out)


def page(rows, resolution=300, mode=0, head=b"", start="* r 1 A", tail=b""):
    """A page: reset, resolution, start of graphics, rows (byte strings),
    end of graphics, form feed."""
    out = bytearray(ESC + b"E" + head)
    out += seq("* t %d R" % resolution)
    if mode:
        out += seq("* b %d M" % mode)
    out += seq(start)
    for data in rows:
        out += row(data, mode)
    out += seq("* r B") + tail + b"\x0c" + ESC + b"E"
    return bytes(out)
