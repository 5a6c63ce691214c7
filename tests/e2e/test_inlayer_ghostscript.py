"""inlayer end to end on real PCL pages made by Ghostscript (laserjet and
ljet2p devices), with and without -X and -P: exact head and tail, nothing
else changed, the console text, and a second run that changes nothing."""

import functools
import unittest

import bitmaps
from inlayer_harness import END, ESC, POP, PUSH, RES, START, WARN_NO_POP, InlayerCase, zeros

# Black and white only: lines, a filled box, a circle, some text.
PAGE_PS = """%%!PS
4 setlinewidth
newpath 36 36 moveto %(w)d 72 sub %(h)d 72 sub lineto stroke
newpath 72 %(h)d 2 div moveto 144 0 rlineto 0 72 rlineto -144 0 rlineto closepath fill
newpath %(w)d 2 div %(h)d 2 div 50 0 360 arc stroke
/Helvetica findfont 24 scalefont setfont 72 %(h)d 108 sub moveto (Inlayer) show
showpage
"""


# Ghostscript's PCL devices by compression mode: laserjet (0), ljet2p (2).
LASERJET, LJET2P = 0, 2


@functools.lru_cache(maxsize=None)
def ghostscript_page(mode, width_pt, height_pt):
    """PCL bytes of the test page, made once per device and size."""
    return bitmaps.ps_to_pcl(PAGE_PS % {"w": width_pt, "h": height_pt}, mode, (width_pt, height_pt))


class GhostscriptPages(InlayerCase):
    def expected_head(self, original, push):
        """The original's head, up to and with its first start command,
        rewritten: PUSH, the one resolution command, 00 bytes, ESC * r 1 A."""
        start = original.index(ESC + b"*r1A")
        head = original[:start]
        self.assertEqual(head.count(ESC + b"*t"), 1, "one resolution command in front of the start")
        self.assertIn(RES, head)
        self.assertIn(END, head, "Ghostscript ends graphics in front of the start")
        fill = start - len(RES) - (5 if push else 0)
        return (PUSH if push else b"") + RES + zeros(fill) + START

    def check_page(self, original, flags):
        push = "-P" in flags
        self.assertEqual(original[-7:], END + b"\x0c" + ESC + b"E", "Ghostscript's page end")
        new = self.prepare("page.pcl", original, *flags, warnings=WARN_NO_POP if push else "")
        head = self.expected_head(original, push)
        self.assertEqual(new[:len(head)], head)
        self.assertEqual(new[-7:], END + zeros(3), "no room for a POP behind the end command")
        self.assertOnlyHeadAndTailChanged(original, new, len(head), 3)

        status, text = self.inlayer("page.pcl", *flags)
        self.assertEqual(status, 0)
        self.assertReport(text, "page.pcl", len(original), WARN_NO_POP if push else "")
        self.assertEqual(self.read("page.pcl"), new, "a second run changes nothing")

    def test_laserjet_and_ljet2p_pages(self):
        for mode in (LASERJET, LJET2P):
            original = ghostscript_page(mode, 216, 144)
            for flags in ([], ["-X"], ["-P"], ["-X", "-P"]):
                with self.subTest(device=bitmaps.PCL_DEVICES[mode], flags=flags):
                    self.check_page(original, flags)

    def test_ljet2p_compression_mode_is_blanked_with_the_head(self):
        original = ghostscript_page(LJET2P, 216, 144)
        start = original.index(ESC + b"*r1A")
        self.assertIn(ESC + b"*b2M", original[:start])
        new = self.prepare("page.pcl", original)
        self.assertNotIn(b"*b2M", new[:start + 5])

    def test_pop_goes_behind_the_end_when_there_is_room(self):
        original = ghostscript_page(LASERJET, 216, 144) + b"\x0c" * 10
        new = self.prepare("page.pcl", original, "-P")
        self.assertEqual(new[:5], PUSH)
        self.assertEqual(new[-17:], END + POP + zeros(8))

    def test_a_large_page_of_several_megabytes(self):
        original = ghostscript_page(LASERJET, 34 * 72, 44 * 72)
        self.assertGreater(len(original), 4_000_000)
        for flags in ([], ["-P"]):
            with self.subTest(flags=flags):
                self.check_page(original, flags)


if __name__ == "__main__":
    unittest.main()
