"""The manual pages man/dotweave.1 and man/inlayer.1: they format without a
single warning, document every option the programs accept (taken from the
programs' own usage and help texts and from what they do), quote every
message the programs' sources can print, and their examples run as shown."""

import os
import re
import shutil
import string
import subprocess
import tempfile
import unittest
from concurrent.futures import ThreadPoolExecutor

import doc_commands
from doc_commands import ROOT, WORK

DOTWEAVE = os.environ.get("DOTWEAVE")
INLAYER = os.environ.get("INLAYER")

PAGES = {"dotweave": os.path.join(ROOT, "man", "dotweave.1"),
         "inlayer": os.path.join(ROOT, "man", "inlayer.1")}

SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "DIAGNOSTICS", "EXIT STATUS",
            "EXAMPLES", "CAVEATS", "SEE ALSO"]
EXTRA_SECTIONS = {"dotweave": ["OUTPUT FORMATS"], "inlayer": []}

# What the examples of the pages work on: the bundled sample, a drawing
# program's print file, and the PostScript drawing it was made from.
EXAMPLE_FILES = {"drawing.pcl": os.path.join(ROOT, "examples", "sample.pcl"),
                 "drawing.ps": os.path.join(ROOT, "examples", "sample.ps")}

UTF8 = dict(os.environ, LC_ALL="C.UTF-8")


def programs_needed():
    if not DOTWEAVE or not INLAYER:
        raise unittest.SkipTest("DOTWEAVE and INLAYER are not set (run the tests through ctest)")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def render(page, width=80, hyphenate=True):
    """(status, text, warnings) of groff's UTF-8 rendering, as plain text."""
    args = ["groff", "-man", "-ww", "-Tutf8", "-P-cbou", "-rLL=%dn" % (width - 2)]
    if not hyphenate:
        args.append("-rHY=0")
    proc = subprocess.run(args + [page], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=UTF8)
    return proc.returncode, proc.stdout.decode("utf-8"), proc.stderr.decode("utf-8", "replace")


def rendered_sections(text):
    """{section heading: [lines]} of a rendered page."""
    sections, name = {}, None
    for line in text.split("\n"):
        if line and not line[0].isspace() and line.upper() == line and not line.startswith(("DOTWEAVE(", "INLAYER(")):
            name = line.strip()
            sections[name] = []
        elif name is not None:
            sections[name].append(line)
    return sections


def option_tags(lines):
    """The tags of a rendered OPTIONS section: the words at the tag indent,
    such as "-q" or "?, -?, /?"."""
    tags = set()
    for line in lines:
        match = re.match(r"^ {7}([-/?][\w?]*(?:, [-/?][\w?]*)*)(?: {2,}|$)", line)
        if match:
            tags.update(part.strip() for part in match.group(1).split(","))
    return tags


def squeeze(text):
    return re.sub(r"\s+", " ", text).strip()


def run(argv, cwd):
    return subprocess.run(argv, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)


class Rendering(unittest.TestCase):
    def test_groff_and_man_format_both_pages_without_warnings(self):
        for name, page in PAGES.items():
            for width in (80, 60):
                with self.subTest(page=name, width=width):
                    status, text, warnings = render(page, width)
                    self.assertEqual(status, 0)
                    self.assertEqual(warnings, "", "groff -ww warns")
                    self.assertIn("NAME %s - " % name, squeeze(text))
            with self.subTest(page=name, formatter="man -l"):
                proc = subprocess.run(["man", "--warnings", "-l", page], stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, env=dict(UTF8, MANWIDTH="80"))
                self.assertEqual(proc.returncode, 0)
                self.assertEqual(proc.stderr.decode("utf-8", "replace"), "", "man -l warns")
                self.assertIn("EXAMPLES", proc.stdout.decode("utf-8"))

    def test_sources_are_ascii_with_the_sections_a_reader_looks_for(self):
        # Umlauts are groff special characters, so that every formatter,
        # with or without an input encoding, shows the same text.
        for name, page in PAGES.items():
            with self.subTest(page=name):
                source = read(page)
                self.assertTrue(all(byte < 0x80 for byte in source), "non-ASCII byte in the source")
                _, text, _ = render(page)
                sections = rendered_sections(text)
                for section in SECTIONS + EXTRA_SECTIONS[name]:
                    self.assertIn(section, sections)

    def test_version_in_the_footer_is_the_programs(self):
        programs_needed()
        banner = run([DOTWEAVE], WORK).stderr.decode().split("\n")[0]
        version = re.match(r"dotweave (\S+) ", banner).group(1)
        for name, page in PAGES.items():
            with self.subTest(page=name):
                header = read(page).decode().split("\n")
                th = next(line for line in header if line.startswith(".TH "))
                self.assertIn('"pcltools %s"' % version, th)


LETTERS = string.ascii_letters + string.digits


def dotweave_accepts(words, cwd):
    """True when the words, put in front of two file names, pass the command
    line: dotweave then goes on to open the missing input (status 2) instead
    of printing its usage text (status 1)."""
    status = run([DOTWEAVE] + words + ["missing.pcl", "out"], cwd).returncode
    if status not in (1, 2):
        raise AssertionError("dotweave %s: status %d" % (words, status))
    return status == 2


class Options(unittest.TestCase):
    def setUp(self):
        programs_needed()
        os.makedirs(WORK, exist_ok=True)
        self.dir = tempfile.mkdtemp(prefix="options-", dir=WORK)
        self.addCleanup(shutil.rmtree, self.dir, True)

    def documented(self, name):
        status, text, _ = render(PAGES[name], 200, hyphenate=False)
        self.assertEqual(status, 0)
        return option_tags(rendered_sections(text)["OPTIONS"])

    def test_dotweave_usage_lists_what_it_accepts_and_the_page_documents_it(self):
        usage = run([DOTWEAVE], self.dir)
        self.assertEqual(usage.returncode, 1)
        text = usage.stderr.decode()
        listed = set(re.findall(r"^  (-\S+)  ", text.split("\nOptions:\n", 1)[1], re.M))
        self.assertTrue(listed, "no options in the usage text")

        # What the program does: one-letter switches, and letters that take
        # a one-character value.
        flags = {"-" + c for c in LETTERS if dotweave_accepts(["-" + c], self.dir)}
        valued = set()
        with ThreadPoolExecutor(max_workers=2) as pool:
            candidates = ["-" + c + v for c in LETTERS if "-" + c not in flags for v in LETTERS]
            for word, ok in zip(candidates, pool.map(lambda w: dotweave_accepts([w], self.dir), candidates)):
                if ok:
                    valued.add(word)
        self.assertEqual(flags | valued, listed, "the usage text and the accepted options differ")
        for option in listed:
            self.assertTrue(dotweave_accepts(["/" + option[1:]], self.dir), "/ does not start " + option)
        self.assertEqual(self.documented("dotweave"), listed)

    def test_inlayer_help_lists_what_it_accepts_and_the_page_documents_it(self):
        help_text = run([INLAYER, "?"], self.dir)
        self.assertEqual(help_text.returncode, 0)
        text = help_text.stdout.decode("utf-8")
        call = next(line for line in text.split("\n") if line.startswith("Programmaufruf:"))
        listed = set(re.findall(r"\[(-[A-Z])\]", call))
        self.assertTrue(listed, "no switches in the help text")

        def accepted(word):
            status = run([INLAYER, word, "missing.pcl"], self.dir).returncode
            self.assertIn(status, (1, 2), word)
            return status == 2   # the switch passed, the file is missing
        switches = {"-" + c for c in string.ascii_uppercase if accepted("-" + c)}
        self.assertEqual(switches, listed, "the help text and the accepted switches differ")
        for switch in listed:
            self.assertTrue(accepted(switch.lower()) and accepted("/" + switch[1:]), switch)

        # The words that ask for help instead of naming a file.
        def asks_for_help(word):
            proc = run([INLAYER, word], self.dir)
            return proc.returncode == 0 and b"Programmaufruf:" in proc.stdout
        words = [prefix + c for prefix in ("", "-", "/") for c in string.printable.strip()]
        with ThreadPoolExecutor(max_workers=2) as pool:
            help_words = {w for w, ok in zip(words, pool.map(asks_for_help, words)) if ok}
        self.assertTrue(help_words)
        self.assertEqual(self.documented("inlayer"), switches | help_words)


def c_literals(source):
    """The text of every C++ string literal in the source."""
    return [re.sub(r'\\(["\\])', r"\1", m) for m in re.findall(r'"((?:[^"\\\n]|\\.)*)"', source)]


def printf_fragments(fmt):
    """The fixed parts of a printf format."""
    return re.split(r"%[-+ #0]*\d*(?:\.\d+)?(?:l|ll|h)?[sdcuxf]", fmt.replace("%%", "%"))


def source(*parts):
    with open(os.path.join(ROOT, *parts), encoding="utf-8") as f:
        return f.read()


class Messages(unittest.TestCase):
    def page_text(self, name):
        status, text, _ = render(PAGES[name], 200, hyphenate=False)
        self.assertEqual(status, 0)
        return squeeze(text)

    def assert_quoted(self, text, fragments, origin):
        for fragment in fragments:
            fragment = squeeze(fragment.replace("\\n", " "))
            if fragment:
                with self.subTest(origin=origin, text=fragment):
                    self.assertTrue(fragment in text, "not quoted in the page: %r" % fragment)

    def test_dotweave_page_quotes_every_message(self):
        text = self.page_text("dotweave")
        messages = []
        for name in os.listdir(os.path.join(ROOT, "converter")):
            if name.endswith(".cpp"):
                code = source("converter", name)
                for call in re.findall(r"\bfatal\(conv\.console,\s*(\"(?:[^\"\\]|\\.)*\")", code):
                    messages.append(c_literals(call)[0])
                for call in re.findall(r"\bf(?:printf|puts)\((?:[\w.]+,\s*)?(\"(?:[^\"\\]|\\.)*\")", code):
                    messages.append(c_literals(call)[0])
                messages += re.findall(r'check_writer\([^;]*"(msp_write\w*)"\)', code)
        self.assertGreater(len(messages), 10, "the messages were not found in the sources")
        for message in messages:
            self.assert_quoted(text, printf_fragments(message), message)

    def test_inlayer_page_quotes_every_message(self):
        text = self.page_text("inlayer")
        messages = []
        for name in ("program.cpp", "head_scan.cpp", "tail_repair.cpp"):
            for call in re.findall(r"put_line\((?:run\.)?con,\s*([^;]*)\);", source("relativizer", name)):
                messages += c_literals(call)
        # Command-line errors, but not the faults of the program itself.
        command_line_errors = set()
        for number, line in re.findall(r"case (\d+): put_line\(con,\s*([^;]*)\);", source("conlib", "params.cpp")):
            literal = c_literals(line)
            if not literal[0].startswith("Programmfehler"):
                command_line_errors.add(int(number))
                messages += literal
        self.assertLessEqual(set(range(1, 9)), command_line_errors,
                             "the eight command-line errors were not found in conlib/params.cpp")
        messages += [m for m in c_literals(source("relativizer", "main.cpp")) if "Bildschirmausgabe" in m]
        # The file report: its frame, and the text of every DOS error number
        # the host can report.
        check = source("filelib", "file_check.cpp")
        messages += ["DOS-Fehler ", "bei Ausf\u00fchrung der Prozedur: ", "Fehlernr.: ", " - Fehlerart: "]
        texts = dict(re.findall(r'case (\d+): return "([^"]*)";', check))
        numbers = set()
        for host_file in ("host_posix.cpp", "host_win32.cpp"):
            host = source("filelib", host_file)
            body = host[host.index("std::int16_t dos_status("):host.index("std::int16_t get_attr(")]
            for clause in re.findall(r"return ([^;]*);", body):
                numbers.update(n for n in re.findall(r"\b\d+\b", clause) if n in texts and n != "0")
        self.assertGreater(len(numbers), 5, "the DOS error numbers were not found in the sources")
        for number in numbers:
            messages.append(texts[number])
        for host_file in ("host_posix.cpp", "host_win32.cpp"):
            messages.append(re.search(r'return "(Fehler unbekannt[^"]*)"', source("filelib", host_file)).group(1))
        messages.append(re.search(r'"(Zu wenig Speicherplatz verf\u00fcgbar \()"', check).group(1))
        self.assertGreater(len(messages), 30)
        for message in messages:
            self.assert_quoted(text, [message], message)


class Examples(unittest.TestCase):
    """Every .EX/.EE block in EXAMPLES is a console session: its commands run
    in a fresh directory that holds the example files, with the built
    programs first on PATH, and print what the page shows."""

    def test_examples_run_as_shown(self):
        programs_needed()
        os.makedirs(WORK, exist_ok=True)
        for name, page in PAGES.items():
            with self.subTest(page=name):
                text = read(page).decode("ascii")
                blocks = doc_commands.roff_examples(doc_commands.roff_sections(text)["EXAMPLES"], page)
                self.assertTrue(blocks, "no examples")
                steps = []
                for block in blocks:
                    self.assertTrue(block.lines[0].startswith("$ "),
                                    "line %d: an example starts with its command" % block.line_no)
                    steps += doc_commands.console_steps(block.lines, block.line_no, os.path.basename(page))
                work = tempfile.mkdtemp(prefix="man-%s-" % name, dir=WORK)
                self.addCleanup(shutil.rmtree, work, True)
                for file_name, origin in EXAMPLE_FILES.items():
                    shutil.copyfile(origin, os.path.join(work, file_name))
                path = os.pathsep.join([os.path.dirname(DOTWEAVE), os.path.dirname(INLAYER), os.environ["PATH"]])
                env = dict(UTF8, PATH=path, HOME=work)
                doc_commands.run_steps(steps, work, env, os.path.join(work, ".steps"))
                doc_commands.check_steps(self, steps)
                doc_commands.check_promises(self, steps, work, work)


if __name__ == "__main__":
    unittest.main()
