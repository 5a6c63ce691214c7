"""Running the built inlayer on files in a scratch directory, and the texts
it prints."""

import subprocess

from dotweave_run import WorkDir
from programs import INLAYER, command, console_text

ESC = b"\x1b"
START = ESC + b"*r1A"
END = ESC + b"*rB"
PUSH = ESC + b"&f0S"
POP = ESC + b"&f1S"
RES = ESC + b"*t300R"

BANNER = ("Programm INLAYER  -  Version 1.6 vom 11.09.90" + " " * 16 + "Neufassung: pcltools\n"
          "\n"
          "Konvertierung einer HP-Laser-Jet PCL-Datei zur Übernahme in Textsysteme\n"
          "\n")

HELP = """Programmaufruf: Inlayer "pcl-datei" [-X] [-P]

Inlayer bearbeitet Grafik-Dateien mit Steuerkommandos für den HP Laser-Jet
(PCL-Dateien), so daß die Grafiken anschließend in Texte eingfügt werden
können. Dazu werden alle Steuerzeichen und PCL-Kommandos vor dem Beginn
des ersten Grafik-Bereichs (durch das PCL-Kommando *r0A bzw. *r1A) entfernt.
Ausgenommen ist das PCL-Kommando zur Einstellung der Grafik-Auflösung (*t).
Der Beginn des ersten Grafik-Bereichs wird als relativ positionierter
Grafik-Bereich ausgewiesen (PCL-Kommando *r1A).

Optionale Parameter: -X verhindert, daß horizontale Positionierungen
                        (PCL-Kommando *p###X) eliminiert werden.
                     -P sichert die Druckposition am Zeichnungsanfang.

Falls am Anfang der PCL-Datei nicht genügend Platz vorhanden ist, um den
Beginn eines relativen Grafik-Bereichs zu definieren (PCL-Kommando *r1A),
wird das Kommando *r1 abgesetzt und eine Warnung ausgegeben.
"""

WARN_INCORRECT = ("Warnung!!\n"
                  "Kommando START GRAPHICS nicht korrekt (*r0A, *rA, *r1A)!\n"
                  "Das Kommando wird angepaßt.\n\n")
WARN_NO_ROOM = ("Warnung!!\n"
                "Keine Möglichkeit zur Unterbringung des START GRAPHICS\n"
                "Kommandos \"*r1A\" am Anfang der Datei.\n"
                "Es wird stattdessen das Kommando \"*r1\" verwendet, was bei\n"
                "einigen kompatiblen Druckern zu Problemen führen kann.\n\n")
WARN_NO_PUSH = ("Warnung!!\n"
                "Der Parameter -P wurde angegeben, aber es gibt keine Möglichkeit\n"
                "das PUSH-Kommando am Anfang der Datei unterzubringen. \n"
                "Der Parameter wird ignoriert.\n\n")
WARN_NO_POP = ("Warnung!!\n"
               "Der Parameter -P wurde angegeben, aber es gibt keine Möglichkeit\n"
               "das POP-Kommando am Ende der Datei unterzubringen. \n"
               "Das PUSH-Kommando am Anfang der Datei wurde bereits gesetzt\n\n")


def warn_form_feed(count):
    return ("Warnung!!\n"
            "Ein Seitenvorschub (Hex 0C) steht an falscher Stelle vor dem Kommando END GRAPHICS\n"
            "(%3d Bytes vor dem Dateiende)\n"
            "Vermutlich wurde die Datei vom Programm Kurvix erstellt.\n"
            "Das Zeichen wird durch Hex 00 ersetzt.\n\n" % count)


def start_missing(limit):
    return ("Fehler!!\n"
            "Kommando START GRAPHICS (*r0A oder *r1A) nicht gefunden!\n"
            "Anzahl durchsuchter Bytes : %4d.\n"
            "Programm-Abbruch!\n" % limit)


def end_missing(name):
    return ("Fehler!!\n"
            "Kommando END GRAPHICS (*rB) nicht gefunden!\n"
            "Anzahl durchsuchter Bytes am Dateiende:  250.\n"
            "Achtung: Datei %s wurde bereits verändert!\n"
            "Programm-Abbruch!\n" % name)


def dos_error(operation, number, text, name=None):
    lines = "DOS-Fehler bei Ausführung der Prozedur: %s\n" % operation
    if name is not None:
        lines += "Datei: %s\n" % name
    return lines + "Fehlernr.: %3d - Fehlerart: %s\n" % (number, text)


def zeros(n):
    return b"\0" * n


def page(size):
    """ESC E, resolution, start, filler, end, form feed, ESC E: `size` bytes."""
    head = ESC + b"E" + RES + ESC + b"*r0A"
    tail = END + b"\x0c" + ESC + b"E"
    return head + b"r" * (size - len(head) - len(tail)) + tail


def prepared(size):
    """What inlayer makes of page(size)."""
    return RES + zeros(2) + START + b"r" * (size - 21) + END + zeros(3)


class InlayerCase(WorkDir):
    """Each test gets a scratch directory (self.dir, from WorkDir); inlayer
    runs inside it, so file names in its messages are the short ones the
    test passes."""

    maxDiff = None

    def inlayer(self, *args, **kwargs):
        """Runs inlayer; returns (exit status, console text with LF line
        ends)."""
        proc = subprocess.run(command(INLAYER, args), cwd=self.dir, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120, **kwargs)
        self.assertEqual(proc.stderr, b"")
        return proc.returncode, console_text(proc.stdout).decode("utf-8")

    def assertReport(self, text, name, size, warnings=""):
        """The whole console text of a successful run."""
        head = BANNER + warnings + "Konvertierung beendet.\nDatei %s\nAnzahl Bytes    : %8d\n" % (name, size)
        self.assertEqual(text[:len(head)], head)
        self.assertRegex(text[len(head):], r"\AVerbrauchte Zeit:    [ \d]{4}\d\.\d\d sec\.\n\Z")

    def prepare(self, name, data, *flags, warnings=""):
        """Runs inlayer on data and checks a successful run; returns the file."""
        self.write(name, data)
        status, text = self.inlayer(name, *flags)
        self.assertEqual(status, 0, text)
        self.assertReport(text, name, len(data), warnings)
        result = self.read(name)
        self.assertEqual(len(result), len(data))
        return result

    def assertOnlyHeadAndTailChanged(self, before, after, head, tail):
        """after is before with its first `head` and last `tail` bytes
        replaced, nothing else."""
        self.assertEqual(len(before), len(after))
        self.assertEqual(after[head:len(after) - tail], before[head:len(before) - tail])
