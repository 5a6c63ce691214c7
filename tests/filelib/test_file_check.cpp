/*
 * Checks how FILE_CHECK reports a file-library status on the console. Status 0 prints nothing. Any
 * other status prints the procedure named by the key, the file name when there is one, and a
 * German text. The mode decides what follows: mode 0 stops with EXIT_FATAL, mode 1 waits for one
 * key from the console's input, and mode 2 returns. Negative statuses have the library's own
 * texts, positive ones go through DOS_ERROR_TEXT, and the no-memory text shows the figure from the
 * memory probe that MemoryProbeGuard puts in place. The check helper runs one call against a
 * captured console and turns a Stop into a number, so each case compares text plus outcome.
 */
#include <gtest/gtest.h>

#include <string>

#include "../common/scratch.hpp"
#include "../conlib/capture.hpp"
#include "file_check.hpp"
#include "memory_probe_guard.hpp"
#include "stop.hpp"

using namespace inlayer;

// How the default text tells the reader to find the host's own error.
#if defined(_WIN32)
#define HOST_ERROR "Windows-Fehlernummer"
#else
// Spliced into the expected strings by literal concatenation, so the default text is checked word
// for word on either host.
#define HOST_ERROR "errno"
#endif

namespace {

struct Report {
    std::string text;
    int stop = -1; // -1: returned
};

// Catching Stop here keeps mode 0's stop from ending the test; the captured text is read
// afterwards whether the call returned or stopped.
Report check(std::string_view key, std::string_view name, FILE_STATUS status, std::int16_t mode = 0)
{
    Capture cap;
    Report r;
    try {
        FILE_CHECK(cap.con, key, name, status, mode);
    } catch (const Stop& s) {
        r.stop = s.status();
    }
    r.text = cap.text();
    return r;
}

// 4242 comes out right-aligned in an eight-wide field as "    4242"; 25000000000 has eleven digits
// and checks that the field grows instead of cutting the figure.
std::int64_t tight_memory() { return 4242; }
std::int64_t huge_memory() { return 25'000'000'000LL; }

} // namespace

TEST(FileCheck, StatusZeroIsSilentInEveryMode)
{
    // Status 0 prints nothing and returns, whatever the key and mode, including the unknown mode
    // -7 and keys that name no procedure.
    for (const std::int16_t mode : {0, 1, 2, -7})
        for (const char* key : {"open", "Open", "nonsense"}) {
            const Report r = check(key, "X.PCL", 0, mode);
            EXPECT_EQ(r.text, "");
            EXPECT_EQ(r.stop, -1);
        }
}

TEST(FileCheck, ReportsADosErrorAndStopsInModeZero)
{
    // Mode 0 is the default of check; the number is right-aligned in three places ("  2"), and the
    // file name gets its own line.
    const Report r = check("open", "ZEICHN.PCL", 2);
    EXPECT_EQ(r.text, "DOS-Fehler bei Ausführung der Prozedur: FILE_OPEN\n"
                      "Datei: ZEICHN.PCL\n"
                      "Fehlernr.:   2 - Fehlerart: Datei nicht gefunden\n");
    EXPECT_EQ(r.stop, EXIT_FATAL);
}

TEST(FileCheck, OwnCodesUnknownKeysAndNoFileName)
{
    struct Case {
        const char* key;
        FILE_STATUS status;
        std::string want;
    };
    // All cases run in mode 2 with an empty name, so no "Datei:" line appears. Keys match exactly:
    // "Open", "opne" and "" give "?". -9 and -32768 have no text of their own and get the
    // unknown-number line. 150 is not in the DOS table and 1075 is above 1000; both get the
    // default text naming the host error.
    const Case cases[] = {
        {"pos", -1, "Fehler bei Ausführung der Prozedur: FILE_POS\nDatei nicht zugeordent (kein FILE_ASSIGN).\n"},
        {"Open", -2, "Fehler bei Ausführung der Prozedur: ?\nFalscher Dateistatus (OPEN/CLOSE).\n"},
        {"opne", -4, "Fehler bei Ausführung der Prozedur: ?\nUnbekannter Dateiöffnungsmodus (IN/OUT/INOUT).\n"},
        {"putbyte", -5, "Fehler bei Ausführung der Prozedur: PUT_FILE_BYTE\nSchreiben auf einer Datei mit Öffnungmodus=IN.\n"},
        {"getbyte", -6, "Fehler bei Ausführung der Prozedur: GET_FILE_BYTE\nLesen von einer Datei mit Öffnungmodus=OUT.\n"},
        {"assign", -7, "Fehler bei Ausführung der Prozedur: FILE_ASSIGN\nFalsche Angabe für Puffergröße.\n"},
        {"inkr", -8, "Fehler bei Ausführung der Prozedur: FILE_RD_INKR\nFalsche Angabe für das Puffer-Inkrement.\n"},
        {"", -9, "Fehler bei Ausführung der Prozedur: ?\nUnbekannte Fehlernummer: -9\n"},
        {"close", -32768, "Fehler bei Ausführung der Prozedur: FILE_CLOSE\nUnbekannte Fehlernummer: -32768\n"},
        {"putstring", 101,
         "DOS-Fehler bei Ausführung der Prozedur: PUT_FILE_STRING\n"
         "Fehlernr.: 101 - Fehlerart: Schreibfehler (Kein Platz mehr auf dem Medium)\n"},
        {"getstring", 150,
         "DOS-Fehler bei Ausführung der Prozedur: GET_FILE_STRING\n"
         "Fehlernr.: 150 - Fehlerart: Fehler unbekannt (siehe Systemhandbuch; Nummern ab 1000: " HOST_ERROR " + 1000)\n"},
        {"getsize", 1075,
         "DOS-Fehler bei Ausführung der Prozedur: GET_FILE_SIZE\n"
         "Fehlernr.: 1075 - Fehlerart: Fehler unbekannt (siehe Systemhandbuch; Nummern ab 1000: " HOST_ERROR " + 1000)\n"},
    };
    for (const Case& c : cases) {
        const Report r = check(c.key, "", c.status, 2);
        EXPECT_EQ(r.text, c.want);
        EXPECT_EQ(r.stop, -1) << "mode 2 returns";
    }
}

TEST(FileCheck, NoMemoryShowsTheLargestFreeBlock)
{
    {
        MemoryProbeGuard guard(tight_memory);
        // -3 is the no-memory status; its text shows the largest free block that the probe
        // returns.
        const Report r = check("assign", "A", -3);
        EXPECT_EQ(r.text, "Fehler bei Ausführung der Prozedur: FILE_ASSIGN\nDatei: A\n"
                          "Zu wenig Speicherplatz verfügbar (    4242 Bytes).\n");
    }
    // The inner guard has already put the previous probe back, so this guard replaces the original
    // probe.
    MemoryProbeGuard guard(huge_memory);
    const Report r = check("assign", "", -3);
    EXPECT_EQ(r.text, "Fehler bei Ausführung der Prozedur: FILE_ASSIGN\n"
                      "Zu wenig Speicherplatz verfügbar (25000000000 Bytes).\n")
        << "wider figures are not cut";
}

TEST(FileCheck, ModeOneWaitsForAKey)
{
    Capture cap;
    // The console input is a scratch stream holding "qr", rewound so that the key read starts at
    // 'q'.
    cap.con.in = scratch::stream();
    ASSERT_NE(cap.con.in, nullptr);
    std::fputs("qr", cap.con.in);
    std::rewind(cap.con.in);
    // Mode 1 prints the prompt, then takes exactly one character from con.in, here 'q'.
    FILE_CHECK(cap.con, "close", "B", 5, 1);
    EXPECT_EQ(cap.text(), "DOS-Fehler bei Ausführung der Prozedur: FILE_CLOSE\nDatei: B\n"
                          "Fehlernr.:   5 - Fehlerart: Zugriff verweigert (ReadOnly, falscher Name ..)\n"
                          "Bitte eine Taste drücken! \n");
    EXPECT_EQ(std::fgetc(cap.con.in), 'r') << "exactly one key taken";
    std::fclose(cap.con.in);
}

TEST(FileCheck, NameTableHasAllTwentyNineKeys)
{
    const std::pair<const char*, const char*> table[] = {
        {"assign", "FILE_ASSIGN"},       {"release", "FILE_RELEASE"},     {"open", "FILE_OPEN"},
        {"flush", "FILE_FLUSH"},         {"close", "FILE_CLOSE"},         {"pos", "FILE_POS"},
        {"inkr", "FILE_RD_INKR"},        {"getname", "GET_FILE_NAME"},    {"getsize", "GET_FILE_SIZE"},
        {"getrest", "GET_FILE_REST"},    {"getpos", "GET_FILE_POS"},      {"getattr", "GET_FILE_ATTR"},
        {"getdate", "GET_FILE_DATE"},    {"getbuffer", "GET_FILE_BUFFER_SIZE"},
        {"copyfrom", "COPY_FROM_FILE"},  {"copyto", "COPY_TO_FILE"},      {"filecopy", "FILE_TO_FILE"},
        {"getbyte", "GET_FILE_BYTE"},    {"putbyte", "PUT_FILE_BYTE"},    {"getwrd", "GET_FILE_WORD"},
        {"putwrd", "PUT_FILE_WORD"},     {"getwrdrev", "GET_FILE_WORD_REV"},
        {"putwrdrev", "PUT_FILE_WORD_REV"}, {"getlint", "GET_FILE_LINT"}, {"putlint", "PUT_FILE_LINT"},
        {"getlintrev", "GET_FILE_LINT_REV"}, {"putlintrev", "PUT_FILE_LINT_REV"},
        {"getstring", "GET_FILE_STRING"}, {"putstring", "PUT_FILE_STRING"},
    };
    // Lookup is exact: upper case, a trailing space, a prefix and a shorter key all give "?".
    for (const auto& [key, name] : table)
        EXPECT_EQ(operation_name(key), name);
    for (const char* wrong : {"", "OPEN", "open ", "getstrin", "put"})
        EXPECT_EQ(operation_name(wrong), "?");
}

TEST(DosErrorText, EveryListedNumberAndTheDefault)
{
    const std::pair<std::int16_t, const char*> table[] = {
        {0, "Kein Fehler"},
        {1, "Falsche Funktionsnummer"},
        {2, "Datei nicht gefunden"},
        {3, "Pfad nicht gefunden"},
        {4, "Zu viele offene Dateien"},
        {5, "Zugriff verweigert (ReadOnly, falscher Name ..)"},
        {6, "Falsche Dateinummer (Programmfehler)"},
        {7, "Speicherblock zerstört (Programmfehler)"},
        {8, "Zu wenig Speicher"},
        {9, "Falsche Speicher-Adresse (Programmfehler)"},
        {15, "Falsches Gerät angegeben"},
        {18, "Keine weiteren Dateien"},
        {19, "Schreibversuch auf geschützte Diskette"},
        {20, "Unbekannte Einheit"},
        {21, "Gerät nicht klar"},
        {25, "Seek - Fehler"},
        {27, "Sektor nicht gefunden"},
        {29, "Schreibfehler (Hardwarefehler)"},
        {30, "Lesefehler (Hardwarefehler)"},
        {32, "Datei gesperrt (von einem anderen Programm benutzt)"},
        {100, "Lesefehler (Lesen nach dem Dateieine)"},
        {101, "Schreibfehler (Kein Platz mehr auf dem Medium)"},
        {102, "Datei wurde nicht durch ASSIGN zugewiesen"},
        {103, "Lese/Schreib-Operation auf ungeöffnete Datei"},
        {104, "Lese-Operation auf Ausgabe-Datei"},
        {105, "Schreib-Operation auf Eingabe-Datei"},
        {106, "Ungültiger numerischer Wert bei READ/READLN"},
        {107, "Datei zu groß (2 GByte oder mehr)"},
    };
    for (const auto& [number, text] : table)
        EXPECT_EQ(DOS_ERROR_TEXT(number), text);
    // Gaps in the table, a negative number and the largest 16-bit value all fall to the default
    // text.
    for (const std::int16_t other : {10, 16, 26, 31, 33, 99, 108, -1, 32767})
        EXPECT_EQ(DOS_ERROR_TEXT(other).rfind("Fehler unbekannt (", 0), 0u) << other;
}
