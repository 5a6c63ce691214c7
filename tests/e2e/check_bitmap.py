"""Checks bitmaps against their pixel truth with the decoders of bitmaps.py.

    check_bitmap.py FORMAT BITMAP TRUTH.pbm [FORMAT BITMAP TRUTH.pbm ...]

FORMAT is v1, v2 or pcx.  Prints one line per bitmap ("ok" or "FAIL" and
the reason) and exits with status 1 when any of them fails.  The writer's
unit tests run it on the files they write.
"""

import sys

from PIL import Image

import bitmaps


def check(expected_format, path, truth_path):
    found = bitmaps.bitmap_format(path)
    if found != expected_format:
        raise bitmaps.BitmapError("format %s, expected %s" % (found, expected_format))
    image = bitmaps.read_bitmap(path)
    with Image.open(truth_path) as truth:
        bitmaps.assert_same_pixels(image, truth.convert("1"), "decoded against the rows written")


def main(args):
    if not args or len(args) % 3:
        print(__doc__, file=sys.stderr)
        return 2
    failures = 0
    for at in range(0, len(args), 3):
        expected_format, path, truth_path = args[at:at + 3]
        try:
            check(expected_format, path, truth_path)
            print("ok   %s" % path)
        except Exception as error:  # a decoder's own exception counts as a failure too
            failures += 1
            print("FAIL %s: %s: %s" % (path, type(error).__name__, error))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
