"""The commands that the README and the manual pages show, taken out of the
files and run as a reader would type them.

A command is a Step: its text (continuation lines joined) and, where the
document shows what the console prints, those lines.  Every step of one
document runs in the same bash process, in order, so that cd, export and
`echo $?` behave as they do for the reader; each step's output and exit
status are kept apart.  Afterwards the files a step promises (the bitmap of
a dotweave run, the target of a redirection, ...) are checked.
"""

import os
import re
import shlex
import subprocess
import tempfile
from dataclasses import dataclass, field

from PIL import Image

# The source tree and the scratch folder, as CTest passes them; by hand,
# the tree this file lies in and the system's temporary folder.
ROOT = os.environ.get("PCLTOOLS_SOURCE_DIR") or os.path.dirname(
    os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WORK = os.environ.get("PCLTOOLS_WORK_DIR") or tempfile.gettempdir()


@dataclass
class Step:
    command: str
    where: str                      # "README.md line 12", for messages
    expected: list = None           # console lines shown after it, or None
    output: str = ""                # filled by run_steps
    status: int = None
    sizes: tuple = None             # inlayer: the file's size before and after


@dataclass
class Block:
    lang: str
    lines: list
    line_no: int                    # of the first line inside the fence
    steps: list = field(default_factory=list)


# --- Markdown -------------------------------------------------------------

FENCE = re.compile(r"^( *)```(\S*)\s*$")


def markdown_blocks(text):
    """Every fenced block of a Markdown text, in order, also those indented
    inside a list item (their indent is taken off)."""
    blocks, current, indent = [], None, 0
    for number, line in enumerate(text.split("\n"), 1):
        match = FENCE.match(line)
        if current is None:
            if match:
                current = Block(match.group(2), [], number + 1)
                indent = len(match.group(1))
        elif line.strip() == "```":
            blocks.append(current)
            current = None
        else:
            current.lines.append(line[indent:] if line[:indent].strip() == "" else line)
    if current is not None:
        raise ValueError("fence opened at line %d is never closed" % (current.line_no - 1))
    return blocks


def _join_continuations(numbered):
    """(line_no, text) pairs; a line ending in a backslash continues on the next."""
    joined = []
    for number, text in numbered:
        if joined and joined[-1][1].endswith("\\"):
            joined[-1] = (joined[-1][0], joined[-1][1] + "\n" + text)
        else:
            joined.append((number, text))
    return joined


def sh_steps(lines, first_line, name):
    """A block of commands only: every line that is not blank or a comment."""
    numbered = [(first_line + i, line) for i, line in enumerate(lines)
                if line.strip() and not line.lstrip().startswith("#")]
    return [Step(text, "%s line %d" % (name, number)) for number, text in _join_continuations(numbered)]


def console_steps(lines, first_line, name):
    """A console session: "$ " starts a command, the lines up to the next
    command are what it prints."""
    steps = []
    index = 0
    while index < len(lines):
        line = lines[index]
        if not line.startswith("$ "):
            raise ValueError("%s line %d: console output before any command" % (name, first_line + index))
        command = line[2:]
        number = first_line + index
        index += 1
        while command.endswith("\\") and index < len(lines):
            command += "\n" + lines[index]
            index += 1
        output = []
        while index < len(lines) and not lines[index].startswith("$ "):
            output.append(lines[index])
            index += 1
        steps.append(Step(command, "%s line %d" % (name, number), output))
    return steps


# --- roff -----------------------------------------------------------------

# The escapes the pages' examples use; any other one stops the test, so that
# no example is run in a form that differs from what the reader sees.
ROFF_ESCAPES = {
    "\\-": "-", "\\e": "\\", "\\&": "", "\\%": "",
    "\\(ga": "`", "\\(aq": "'", "\\(dq": '"',
    "\\(:a": "\u00e4", "\\(:o": "\u00f6", "\\(:u": "\u00fc", "\\(:U": "\u00dc", "\\(ss": "\u00df",
}
ROFF_ESCAPE = re.compile(r"\\\(..|\\.")


def roff_text(line, where):
    def replace(match):
        try:
            return ROFF_ESCAPES[match.group(0)]
        except KeyError:
            raise ValueError("%s: unknown escape %s in an example" % (where, match.group(0)))
    return ROFF_ESCAPE.sub(replace, line)


def roff_sections(source):
    """{section name: [(line_no, source line), ...]} of a man(7) page."""
    sections, name = {}, None
    for number, line in enumerate(source.split("\n"), 1):
        if line.startswith(".SH "):
            name = line[4:].strip().strip('"')
            sections[name] = []
        elif name is not None:
            sections[name].append((number, line))
    return sections


def roff_examples(numbered, name):
    """The .EX/.EE blocks among numbered source lines, as plain text."""
    blocks, current = [], None
    for number, line in numbered:
        if line == ".EX":
            current = Block("console", [], number + 1)
        elif line == ".EE":
            blocks.append(current)
            current = None
        elif current is not None:
            where = "%s line %d" % (name, number)
            if line.startswith(".") or line.startswith("'"):
                raise ValueError("%s: a request inside an example" % where)
            current.lines.append(roff_text(line, where))
    return blocks


# --- running --------------------------------------------------------------

def run_steps(steps, cwd, env, scratch, timeout=900):
    """Runs the steps in one bash process; fills output, status and, for
    inlayer, the file's size before and after."""
    os.makedirs(scratch, exist_ok=True)
    script = []
    for index, step in enumerate(steps):
        out = os.path.join(scratch, "%d" % index)
        target = inlayer_target(step.command)
        if target:
            script.append("stat -c %%s %s >%s.before 2>/dev/null" % (shlex.quote(target), out))
        # The braces keep cd and export in this shell; (exit) hands the
        # status on, so that a following `echo $?` shows it.
        script.append("{ %s\n} >%s.out 2>&1 </dev/null" % (step.command, out))
        script.append("__status=$?; echo $__status >%s.status" % out)
        if target:
            script.append("stat -c %%s %s >%s.after 2>/dev/null" % (shlex.quote(target), out))
        script.append("(exit $__status)")
    subprocess.run(["bash", "-c", "\n".join(script)], cwd=cwd, env=env, timeout=timeout,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for index, step in enumerate(steps):
        out = os.path.join(scratch, "%d" % index)
        step.status = int(_read(out + ".status").strip()) if os.path.exists(out + ".status") else None
        step.output = _read(out + ".out") if os.path.exists(out + ".out") else ""
        if os.path.exists(out + ".before"):
            step.sizes = (_read(out + ".before").strip(), _read(out + ".after").strip())


def _read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


# The one figure that differs from run to run: inlayer's elapsed time.
TIMING = re.compile(r"^(Verbrauchte Zeit:) +[0-9]+\.[0-9]{2} (sec\.)$")


def normalized(lines):
    """Lines as compared: trailing blanks dropped (Markdown and roff drop
    them too), the timing figure replaced, trailing empty lines dropped."""
    result = [TIMING.sub(r"\1 <time> \2", line.rstrip()) for line in lines]
    while result and result[-1] == "":
        result.pop()
    return result


def check_steps(case, steps):
    """Exit statuses and console output: a step must succeed unless the
    next step is `echo $?`, which then shows its status."""
    for index, step in enumerate(steps):
        with case.subTest(step=step.where, command=step.command):
            case.assertIsNotNone(step.status, "the step did not run")
            status_shown = index + 1 < len(steps) and steps[index + 1].command.strip() == "echo $?"
            if not status_shown:
                case.assertEqual(step.status, 0, "exit status %s; output:\n%s" % (step.status, step.output))
            if step.expected is not None:
                case.assertEqual(normalized(step.output.split("\n")), normalized(step.expected),
                                 "the console output differs from the documented one")
            if step.sizes is not None:
                case.assertEqual(step.sizes[0], step.sizes[1], "inlayer changed the length of the file")


# --- promised files -------------------------------------------------------

def _words(command):
    lexer = shlex.shlex(command.replace("\\\n", " "), posix=True, punctuation_chars="|&;<>")
    lexer.whitespace_split = True
    return list(lexer)


def _simple_commands(command):
    """Each simple command of a pipeline or list, as a word list."""
    current = []
    for word in _words(command):
        if word in ("|", "||", "&&", ";", "&"):
            if current:
                yield current
            current = []
        else:
            current.append(word)
    if current:
        yield current


def _without_redirections(words):
    kept, skip = [], False
    for at, word in enumerate(words):
        following = words[at + 1] if at + 1 < len(words) else ""
        if skip:
            skip = False
        elif word in (">", ">>", "<", ">&", "&>"):
            skip = True
        elif word.isdigit() and following in (">", ">>", "<", ">&"):
            pass    # the descriptor of 2>file
        else:
            kept.append(word)
    return kept


def _is_named_switch(word):
    """inlayer's rule: - or / starts a switch, but a word beginning with /
    that holds a further / is a path."""
    return word[:1] in ("-", "/") and not (word.startswith("/") and "/" in word[2:])


def inlayer_target(command):
    for words in _simple_commands(command):
        words = _without_redirections(words)
        if os.path.basename(words[0]) == "inlayer":
            names = [w for w in words[1:] if not _is_named_switch(w)]
            if len(names) == 1:
                return names[0]
    return None


def dotweave_output(words):
    """The file a dotweave command line writes, with its default extension."""
    args, index, fmt = words[1:], 0, "msp"
    while index < len(args) and args[index][:1] in ("-", "/") and len(args[index]) > 1 \
            and not (args[index].startswith("/") and "/" in args[index][1:] and args[index] != "//"):
        word = args[index]
        index += 1
        if word in ("--", "//"):
            break
        letters = word[1:]
        at = 0
        while at < len(letters):
            if letters[at] == "o":
                value = letters[at + 1:] or (args[index] if index < len(args) else "")
                if not letters[at + 1:]:
                    index += 1
                fmt = "pcx" if value == "p" else "msp"
                break
            at += 1
    names = args[index:]
    if len(names) != 2:
        return None
    out = names[1]
    dot = out.rfind(".")
    if dot < 0 or "/" in out[dot:] or "\\" in out[dot:]:
        out += "." + fmt
    return out


def promised_files(command, home):
    """(path, kind) for every file the command line says it writes; kind is
    "image", "install" or "file"."""
    promises = []

    def expand(word):
        if word.startswith("~/"):
            return home + word[1:]
        return word.replace("$HOME", home)

    for words in _simple_commands(command):
        words = [expand(w) for w in words]
        for at, word in enumerate(words[:-1]):
            if word in (">", ">>") and words[at + 1] != "/dev/null":
                promises.append((words[at + 1], "file"))
        program = os.path.basename(words[0])
        if program == "dotweave":
            out = dotweave_output(_without_redirections(words))
            if out:
                promises.append((out, "image"))
        elif program == "cp" and len(words) == 3:
            promises.append((words[2], "file"))
        elif program == "gs":
            promises += [(w.split("=", 1)[1], "file") for w in words if w.startswith("-sOutputFile=")]
        elif program == "cmake" and "--install" in words and "--prefix" in words:
            promises.append((words[words.index("--prefix") + 1], "install"))
        for saved in re.findall(r"\.save\(['\"]([^'\"]+)['\"]\)", " ".join(words)):
            promises.append((saved, "image"))
    return [(path, "image" if path.endswith(".png") else kind) for path, kind in promises]


INSTALLED = ["bin/dotweave", "bin/inlayer", "share/man/man1/dotweave.1", "share/man/man1/inlayer.1"]


def check_promises(case, steps, cwd, home):
    for step in steps:
        if step.status != 0:
            continue
        for path, kind in promised_files(step.command, home):
            with case.subTest(step=step.where, promised=path):
                full = os.path.join(cwd, path)
                if kind == "install":
                    for name in INSTALLED:
                        case.assertTrue(os.path.isfile(os.path.join(full, name)), "%s is not installed" % name)
                    continue
                case.assertTrue(os.path.isfile(full), "%s was not written" % path)
                case.assertGreater(os.path.getsize(full), 0, "%s is empty" % path)
                if kind == "image":
                    with Image.open(full) as image:
                        image.load()
                        case.assertGreater(image.size[0] * image.size[1], 0)
