"""cmake --install with a prefix: the two programs and their manual pages in
section 1, and nothing else; the installed programs run and man finds the
installed pages."""

import filecmp
import os
import shutil
import subprocess
import tempfile
import unittest

from PIL import Image

from doc_commands import ROOT, WORK

BUILD = os.environ.get("PCLTOOLS_BUILD_DIR")

PROGRAMS = ["dotweave", "inlayer"]


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not BUILD:
            raise unittest.SkipTest("PCLTOOLS_BUILD_DIR is not set (run the tests through ctest)")
        os.makedirs(WORK, exist_ok=True)
        cls.prefix = tempfile.mkdtemp(prefix="install-", dir=WORK)
        cls.proc = subprocess.run(["cmake", "--install", BUILD, "--prefix", cls.prefix],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, True)

    def setUp(self):
        self.assertEqual(self.proc.returncode, 0, self.proc.stdout.decode("utf-8", "replace"))

    def test_installs_the_programs_and_the_pages_and_nothing_else(self):
        installed = sorted(os.path.relpath(os.path.join(folder, name), self.prefix)
                           for folder, _, names in os.walk(self.prefix) for name in names)
        pages = ["share/man/man1/%s.1" % name for name in PROGRAMS]
        self.assertEqual(installed, sorted(["bin/%s" % name for name in PROGRAMS] + pages))
        for name in PROGRAMS:
            self.assertTrue(os.access(os.path.join(self.prefix, "bin", name), os.X_OK), name)
            self.assertTrue(filecmp.cmp(os.path.join(self.prefix, "share/man/man1/%s.1" % name),
                                        os.path.join(ROOT, "man", name + ".1"), shallow=False), name)

    def test_installed_programs_run(self):
        work = tempfile.mkdtemp(prefix="installed-", dir=WORK)
        self.addCleanup(shutil.rmtree, work, True)
        shutil.copyfile(os.path.join(ROOT, "examples", "sample.pcl"), os.path.join(work, "plot.pcl"))
        bin_dir = os.path.join(self.prefix, "bin")

        proc = subprocess.run([os.path.join(bin_dir, "dotweave"), "-q", "-op", "plot.pcl", "plot"],
                              cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        self.assertEqual((proc.returncode, proc.stderr), (0, b""))
        with Image.open(os.path.join(work, "plot.pcx")) as image:
            self.assertEqual(image.mode, "1")

        size = os.path.getsize(os.path.join(work, "plot.pcl"))
        proc = subprocess.run([os.path.join(bin_dir, "inlayer"), "plot.pcl"], cwd=work,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        self.assertEqual(proc.returncode, 0, proc.stdout.decode("utf-8", "replace"))
        self.assertIn(b"Konvertierung beendet.", proc.stdout)
        self.assertEqual(os.path.getsize(os.path.join(work, "plot.pcl")), size)

    def test_man_finds_and_formats_the_installed_pages(self):
        man_dir = os.path.join(self.prefix, "share", "man")
        env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")
        env.pop("MANPATH", None)
        for name in PROGRAMS:
            with self.subTest(page=name):
                where = subprocess.run(["man", "-M", man_dir, "-w", name], stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, env=env)
                self.assertEqual(where.stdout.decode().strip(), os.path.join(man_dir, "man1", name + ".1"))
                # man derives the page directory from PATH, as it does for
                # a user who puts the prefix's bin on it.
                shown = subprocess.run(["man", "--warnings", name], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       env=dict(env, PATH=os.path.join(self.prefix, "bin") + os.pathsep + env["PATH"]))
                self.assertEqual((shown.returncode, shown.stderr), (0, b""))
                self.assertIn(name.upper() + "(1)", shown.stdout.decode("utf-8"))


if __name__ == "__main__":
    unittest.main()
