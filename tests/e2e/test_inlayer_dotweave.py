"""A page that Ghostscript's laserjet device made, prepared by inlayer, still
converts with dotweave to Ghostscript's own picture of the page: inlayer
blanks the end-graphics command in front of the start and leaves the
graphics themselves alone."""

import unittest

import bitmaps
import dotweave_run
from inlayer_harness import END, InlayerCase, START

# Black and white only: the halftone of grey lands differently in the PCL
# devices and in pbmraw.
PAGE_PS = """%!PS
4 setlinewidth
newpath 36 36 moveto 180 108 lineto stroke
newpath 72 60 moveto 60 0 rlineto 0 30 rlineto -60 0 rlineto closepath fill
newpath 150 50 20 0 360 arc stroke
/Helvetica findfont 18 scalefont setfont 40 110 moveto (Inlayer) show
showpage
"""
PAGE = (216, 144)


class PreparedPageConverts(InlayerCase):
    def test_laserjet_page_keeps_its_picture(self):
        pcl = bitmaps.ps_to_pcl(PAGE_PS, 0, PAGE)
        truth = bitmaps.crop_to_black(bitmaps.ps_to_image(PAGE_PS, PAGE))
        self.assertIsNotNone(truth)
        self.assertIn(END, pcl[:pcl.index(START)], "Ghostscript ends graphics before it starts them")
        for flags in ([], ["-X"], ["-P"], ["-X", "-P"]):
            with self.subTest(flags=flags):
                self.write("page.pcl", pcl)
                status, text = self.inlayer("page.pcl", *flags)
                self.assertEqual(status, 0, text)
                prepared = self.read("page.pcl")
                self.assertNotIn(END, prepared[:prepared.index(START)])
                proc = dotweave_run.run(["page.pcl", "page.msp"], cwd=self.dir, timeout=120)
                self.assertEqual(proc.returncode, 0, proc.stderr.decode("utf-8", "replace"))
                image = bitmaps.read_bitmap(self.path("page.msp"))
                bitmaps.assert_same_pixels(bitmaps.crop_to_black(image), truth, "prepared page")


if __name__ == "__main__":
    unittest.main()
