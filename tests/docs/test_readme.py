"""The README as a new user meets it.

In a scratch copy of the source tree, with a home directory of its own, the
set-up runs first (tools/demo.sh), then every command of the README in the
order it appears, in one shell.  Each command must succeed, or be followed
by `echo $?`, which then shows its status; where the README shows what the
console prints, the real output must be the same, except for the timing
figure of inlayer's report; every file a command promises must be there;
and the README's pictures must be the PNG files its commands make.

Which parts are commands: fenced ```sh blocks (commands only, comments
allowed) and ```console blocks ("$ " starts a command, the lines after it
are its output).  ```text blocks hold notation and are not run.  Any other
fence fails the test, so that no command goes unnoticed.  Inline code in
the prose is not run.
"""

import os
import re
import shutil
import subprocess
import unittest

from PIL import Image, ImageChops

import doc_commands
from doc_commands import ROOT, WORK

README = os.path.join(ROOT, "README.md")

# The two set-up commands at the top of the README are never run from here,
# by this explicit rule: tools/test.sh builds and runs this very suite (CI
# runs it, as .ci/run), so running it here would recurse; tools/demo.sh is
# run below as the set-up of the scratch copy, before the other commands.
SETUP_LINES = [
    "bash tools/demo.sh   # installs what it needs, builds both programs, converts examples/sample.pcl into out/",
    "bash tools/test.sh   # installs what it needs, builds and runs every test "
    "(g++, faults, ASan/UBSan, fuzzers, package, libc++, i686, aarch64, s390x, Windows)",
]
DEMO = ["bash", "tools/demo.sh"]

KNOWN_FENCES = {"sh", "console", "text"}

# What a clone holds: the source tree without builds, outputs and git.
NOT_COPIED = {"build", "out", ".git", "__pycache__"}


def copy_tree(target):
    def ignored(folder, names):
        # Also any build tree under another name (this test's scratch
        # directory may lie inside it).
        return [name for name in names
                if name in NOT_COPIED or name.endswith(".pyc")
                or os.path.isfile(os.path.join(folder, name, "CMakeCache.txt"))]
    shutil.copytree(ROOT, target, symlinks=True, ignore=ignored)


class Readme(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(README, encoding="utf-8") as f:
            cls.text = f.read()
        cls.blocks = doc_commands.markdown_blocks(cls.text)

        # Left in place after a run, for a look when something failed.
        cls.scratch = os.path.join(WORK, "readme")
        shutil.rmtree(cls.scratch, True)
        cls.tree = os.path.join(cls.scratch, "tree")
        cls.home = os.path.join(cls.scratch, "home")
        copy_tree(cls.tree)
        os.makedirs(cls.home)
        cls.env = dict(os.environ, HOME=cls.home, LC_ALL="C.UTF-8")
        cls.env.pop("MANPATH", None)

        cls.demo = subprocess.run(DEMO, cwd=cls.tree, env=cls.env, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=900)

        cls.steps = []
        for block in cls.blocks:
            if block.lang == "sh":
                lines = [line for line in block.lines if line not in SETUP_LINES]
                cls.steps += doc_commands.sh_steps(lines, block.line_no, "README.md")
            elif block.lang == "console":
                cls.steps += doc_commands.console_steps(block.lines, block.line_no, "README.md")
        if cls.demo.returncode == 0:
            doc_commands.run_steps(cls.steps, cls.tree, cls.env, os.path.join(cls.scratch, "steps"))

    def test_the_set_up_commands_open_the_readme(self):
        self.assertEqual(self.blocks[0].lang, "sh")
        self.assertEqual(self.blocks[0].lines, SETUP_LINES)
        self.assertLess(self.blocks[0].line_no, 5, "the set-up commands are at the very top")
        self.assertEqual(sum(line in SETUP_LINES for block in self.blocks for line in block.lines), 2,
                         "the excluded lines stand nowhere else")

    def test_every_block_is_a_known_kind(self):
        for block in self.blocks:
            with self.subTest(line=block.line_no):
                self.assertIn(block.lang, KNOWN_FENCES, "fence without a known language")
                if block.lang == "text":
                    self.assertFalse(any(line.startswith("$ ") for line in block.lines),
                                     "a console session in a text block would not be run")
        self.assertGreater(len(self.steps), 20)

    def test_demo_sets_up_the_tree(self):
        self.assertEqual(self.demo.returncode, 0, self.demo.stdout.decode("utf-8", "replace")[-3000:])
        for name in ("sample.msp", "sample.pcx"):
            with Image.open(os.path.join(self.tree, "out", name)) as image:
                self.assertEqual(image.mode, "1")

    def test_commands_run_as_shown(self):
        self.assertEqual(self.demo.returncode, 0, "the set-up failed")
        doc_commands.check_steps(self, self.steps)

    def test_commands_write_what_they_promise(self):
        self.assertEqual(self.demo.returncode, 0, "the set-up failed")
        doc_commands.check_promises(self, self.steps, self.tree, self.home)

    def test_pictures_are_what_the_commands_make(self):
        self.assertEqual(self.demo.returncode, 0, "the set-up failed")
        pictures = re.findall(r"!\[[^\]]*\]\((docs/[^)]+\.png)\)", self.text)
        self.assertTrue(pictures)
        for picture in pictures:
            with self.subTest(picture=picture):
                made = os.path.join(self.tree, "out", os.path.basename(picture))
                self.assertTrue(os.path.isfile(made), "no command of the README makes out/" + os.path.basename(picture))
                with Image.open(os.path.join(ROOT, picture)) as shown, Image.open(made) as fresh:
                    self.assertEqual(shown.size, fresh.size)
                    difference = ImageChops.difference(shown.convert("L"), fresh.convert("L"))
                    self.assertIsNone(difference.getbbox(), "the picture differs from the program's output")


if __name__ == "__main__":
    unittest.main()
