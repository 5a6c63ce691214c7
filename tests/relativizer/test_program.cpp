/*
 * Checks inlayer's command line: the help text for a request or for no parameters, the parser's
 * errors and exit status for everything else, and the report after a successful run. Every run
 * goes through run_inlayer_on, and the console text is compared whole.
 */
#include <gtest/gtest.h>

#include <regex>

#include "warnings.hpp"

using namespace inlayer;

namespace {

// Compared byte for byte after BANNER, so any change to its wording must be made here too.
const std::string HELP =
    "Programmaufruf: Inlayer \"pcl-datei\" [-X] [-P]\n"
    "\n"
    "Inlayer bearbeitet Grafik-Dateien mit Steuerkommandos für den HP Laser-Jet\n"
    "(PCL-Dateien), so daß die Grafiken anschließend in Texte eingfügt werden\n"
    "können. Dazu werden alle Steuerzeichen und PCL-Kommandos vor dem Beginn\n"
    "des ersten Grafik-Bereichs (durch das PCL-Kommando *r0A bzw. *r1A) entfernt.\n"
    "Ausgenommen ist das PCL-Kommando zur Einstellung der Grafik-Auflösung (*t).\n"
    "Der Beginn des ersten Grafik-Bereichs wird als relativ positionierter\n"
    "Grafik-Bereich ausgewiesen (PCL-Kommando *r1A).\n"
    "\n"
    "Optionale Parameter: -X verhindert, daß horizontale Positionierungen\n"
    "                        (PCL-Kommando *p###X) eliminiert werden.\n"
    "                     -P sichert die Druckposition am Zeichnungsanfang.\n"
    "\n"
    "Falls am Anfang der PCL-Datei nicht genügend Platz vorhanden ist, um den\n"
    "Beginn eines relativen Grafik-Bereichs zu definieren (PCL-Kommando *r1A),\n"
    "wird das Kommando *r1 abgesetzt und eine Warnung ausgegeben.\n";

} // namespace

TEST(Program, HelpWhenAskedOrWithoutParameters)
{
    // A first word of ?, -? or /? gives the help with status 0, even when more words follow.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"inlayer"}, {"inlayer", "?"}, {"inlayer", "-?"}, {"inlayer", "/?", "b", "-Q"}}) {
        const RunResult r = run_inlayer_on("", args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.text, BANNER + HELP) << "no screen clearing into a captured output";
    }
}

TEST(Program, EverythingElseGoesToTheParser)
{
    // No file "??" here; on Windows no file may be called so.
#if defined(_WIN32)
    const std::string NO_FILE_NAMED_QQ = "Fehlernr.:   5 - Fehlerart: Zugriff verweigert (ReadOnly, falscher Name ..)\n";
#else
    const std::string NO_FILE_NAMED_QQ = "Fehlernr.:   2 - Fehlerart: Datei nicht gefunden\n";
#endif
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    const Case cases[] = {
        {{"inlayer", "??"}, ""},  // a file name: it does not exist
        {{"inlayer", "-h"}, "Fehler: Namenparameter nicht erlaubt: -h"},
        {{"inlayer", "-X"}, "Fehler: Zuwenige Stellungsparameter (min.  1)"},
        {{"inlayer", "FILE", "b.pcl"}, "Fehler: Zuviele Stellungsparameter (max.  1)"},
        {{"inlayer", "FILE", "?"}, "Fehler: Zuviele Stellungsparameter (max.  1)"},
    };
    for (const Case& c : cases) {
        const RunResult r = run_inlayer_on("unchanged", c.args);
        EXPECT_EQ(r.file, "unchanged");
        if (c.line.empty()) {
            EXPECT_EQ(r.status, EXIT_FATAL);
            EXPECT_EQ(r.text, BANNER + "DOS-Fehler bei Ausführung der Prozedur: FILE_OPEN\nDatei: ??\n" + NO_FILE_NAMED_QQ);
            continue;
        }
        EXPECT_EQ(r.status, EXIT_COMMAND_LINE);
        EXPECT_EQ(r.text, BANNER + "\n" + c.line + "\nProgrammabbruch!\n");
    }
}

TEST(Program, ReportAfterSuccess)
{
    // 2 + 7 + 5 + 12000 + 4 + 1 gives the 12019 bytes the report shows.
    const std::string content = esc("E") + esc("*t300R") + esc("*r0A") + std::string(12000, 'r') + esc("*rB") + "\f";
    const RunResult r = run_inlayer_on(content, {"inlayer", "FILE"});
    ASSERT_EQ(r.status, 0);
    const std::string report_start =
        BANNER + "Konvertierung beendet.\nDatei " + r.path + "\nAnzahl Bytes    :    12019\nVerbrauchte Zeit:    ";
    ASSERT_EQ(r.text.substr(0, report_start.size()), report_start);
    // Four spaces and d.dd fill the 8 columns, so this expects a run under ten seconds.
    const std::string time = r.text.substr(report_start.size());
    // Seconds with two decimals, right-aligned in 8 columns.
    EXPECT_TRUE(std::regex_match(time, std::regex(R"( {4}\d\.\d\d sec\.\n)"))) << time;
    // The form feed behind the end command becomes a zero, as in the tail tests.
    EXPECT_EQ(r.file, esc("*t300R") + zeros(2) + START + std::string(12000, 'r') + esc("*rB") + zeros(1));
}
