/*
 * Turns a failed file-library status into a German report on the console. The report gives the
 * operation's name, looked up from a short key, then the file's name and an error text chosen by
 * the status's sign. Positive statuses are DOS error numbers, texted by DOS_ERROR_TEXT, and
 * negative ones are the library's own codes, texted by put_own_code_line. FILE_CHECK then acts on
 * its mode: it stops the run, waits for a key, or returns. report_out_of_memory prints the same
 * kind of report for memory that ran out outside the library's calls.
 */
#include "file_check.hpp"

#include <array>
#include <utility>

#include "host.hpp"
#include "params.hpp"
#include "stop.hpp"

namespace inlayer {

namespace {

// The report knows the whole library family by name, also the operations
// this program does not use.
constexpr std::array<std::pair<std::string_view, std::string_view>, 29> OPERATION_NAMES{{
    {"assign", "FILE_ASSIGN"},
    {"release", "FILE_RELEASE"},
    {"open", "FILE_OPEN"},
    {"flush", "FILE_FLUSH"},
    {"close", "FILE_CLOSE"},
    {"pos", "FILE_POS"},
    {"inkr", "FILE_RD_INKR"},
    {"getname", "GET_FILE_NAME"},
    {"getsize", "GET_FILE_SIZE"},
    {"getrest", "GET_FILE_REST"},
    {"getpos", "GET_FILE_POS"},
    {"getattr", "GET_FILE_ATTR"},
    {"getdate", "GET_FILE_DATE"},
    {"getbuffer", "GET_FILE_BUFFER_SIZE"},
    {"copyfrom", "COPY_FROM_FILE"},
    {"copyto", "COPY_TO_FILE"},
    {"filecopy", "FILE_TO_FILE"},
    {"getbyte", "GET_FILE_BYTE"},
    {"putbyte", "PUT_FILE_BYTE"},
    {"getwrd", "GET_FILE_WORD"},
    {"putwrd", "PUT_FILE_WORD"},
    {"getwrdrev", "GET_FILE_WORD_REV"},
    {"putwrdrev", "PUT_FILE_WORD_REV"},
    {"getlint", "GET_FILE_LINT"},
    {"putlint", "PUT_FILE_LINT"},
    {"getlintrev", "GET_FILE_LINT_REV"},
    {"putlintrev", "PUT_FILE_LINT_REV"},
    {"getstring", "GET_FILE_STRING"},
    {"putstring", "PUT_FILE_STRING"},
}};

// The line for one of the library's own codes.
void put_own_code_line(Console& con, FILE_STATUS status)
{
    // Only the library's negative codes are listed; any other value, such as a status of -99, gets
    // the line for an unknown number with the raw status as its figure.
    switch (status) {
    case FS_NOT_ASSIGNED: put_line(con, "Datei nicht zugeordent (kein FILE_ASSIGN)."); break;
    case FS_WRONG_STATE: put_line(con, "Falscher Dateistatus (OPEN/CLOSE)."); break;
    case FS_NO_MEMORY:
        // The figure is the host's, and may not fit in 32 bits.
        put_line(con, "Zu wenig Speicherplatz verfügbar (", Figure(host::largest_free_block(), 8), " Bytes).");
        break;
    case FS_BAD_MODE: put_line(con, "Unbekannter Dateiöffnungsmodus (IN/OUT/INOUT)."); break;
    case FS_WRITE_ON_IN: put_line(con, "Schreiben auf einer Datei mit Öffnungmodus=IN."); break;
    case FS_READ_ON_OUT: put_line(con, "Lesen von einer Datei mit Öffnungmodus=OUT."); break;
    case FS_BAD_BUFFER_SIZE: put_line(con, "Falsche Angabe für Puffergröße."); break;
    case FS_BAD_INCREMENT: put_line(con, "Falsche Angabe für das Puffer-Inkrement."); break;
    default: put_line(con, "Unbekannte Fehlernummer: ", Figure(status, 0)); break;
    }
}

} // namespace

// A linear search over the 29 pairs that compares keys exactly, letter case included, so "Open"
// finds nothing and gives "?".
std::string_view operation_name(std::string_view key)
{
    for (const auto& [k, name] : OPERATION_NAMES)
        if (k == key)
            return name;
    return "?";
}

std::string_view DOS_ERROR_TEXT(std::int16_t number)
{
    // Only the numbers listed here have their own text; gaps such as 10 to 14 or 31 fall through
    // to the host's text.
    switch (number) {
    case 0: return "Kein Fehler";
    case 1: return "Falsche Funktionsnummer";
    case 2: return "Datei nicht gefunden";
    case 3: return "Pfad nicht gefunden";
    case 4: return "Zu viele offene Dateien";
    case 5: return "Zugriff verweigert (ReadOnly, falscher Name ..)";
    case 6: return "Falsche Dateinummer (Programmfehler)";
    case 7: return "Speicherblock zerstört (Programmfehler)";
    case 8: return "Zu wenig Speicher";
    case 9: return "Falsche Speicher-Adresse (Programmfehler)";
    case 15: return "Falsches Gerät angegeben";
    case 18: return "Keine weiteren Dateien";
    case 19: return "Schreibversuch auf geschützte Diskette";
    case 20: return "Unbekannte Einheit";
    case 21: return "Gerät nicht klar";
    case 25: return "Seek - Fehler";
    case 27: return "Sektor nicht gefunden";
    case 29: return "Schreibfehler (Hardwarefehler)";
    case 30: return "Lesefehler (Hardwarefehler)";
    // A lock of another program, as DOS's sharing violation.
    case 32: return "Datei gesperrt (von einem anderen Programm benutzt)";
    case 100: return "Lesefehler (Lesen nach dem Dateieine)";
    case 101: return "Schreibfehler (Kein Platz mehr auf dem Medium)";
    case 102: return "Datei wurde nicht durch ASSIGN zugewiesen";
    case 103: return "Lese/Schreib-Operation auf ungeöffnete Datei";
    case 104: return "Lese-Operation auf Ausgabe-Datei";
    case 105: return "Schreib-Operation auf Eingabe-Datei";
    case 106: return "Ungültiger numerischer Wert bei READ/READLN";
    // Positions are 32-bit.
    case 107: return "Datei zu groß (2 GByte oder mehr)";
    // Host errors without a DOS number arrive as 1000 + the host's number.
    default: return host::unknown_error_text();
    }
}

void FILE_CHECK(Console& con, std::string_view key, std::string_view file_name, FILE_STATUS status,
                std::int16_t mode)
{
    // Also the report of memory run out: nothing here allocates.
    if (status == 0)
        return;
    // The status's sign picks both this heading word and, below, which error line follows:
    // "DOS-Fehler" with a DOS text for positive statuses, "Fehler" with an own-code text for
    // negative ones.
    put_line(con, status > 0 ? "DOS-Fehler " : "Fehler ", "bei Ausführung der Prozedur: ", operation_name(key));
    if (!file_name.empty())
        put_line(con, "Datei: ", file_name);
    if (status > 0)
        put_line(con, "Fehlernr.: ", Figure(status, 3), " - Fehlerart: ", DOS_ERROR_TEXT(status));
    else
        put_own_code_line(con, status);

    // The console stream is flushed first so that the whole report is out before the run is
    // stopped with EXIT_FATAL.
    if (mode == CHECK_STOP) {
        std::fflush(con.out);
        stop(EXIT_FATAL);
    }
    // A mode that is neither CHECK_STOP nor CHECK_WAIT_KEY returns right after the report, as
    // CHECK_RETURN does.
    if (mode == CHECK_WAIT_KEY) {
        put_text(con, "Bitte eine Taste drücken! ");
        wait_key(con);
        put_line(con); // the key is not echoed: end the prompt's line here
    }
}

// Unlike FILE_CHECK, this prints a fixed heading with no operation name and ends with the abort
// line, but it does not stop the run itself; ending the run is left to its caller.
void report_out_of_memory(Console& con, std::string_view file_name)
{
    put_line(con, "Fehler!!");
    if (!file_name.empty())
        put_line(con, "Datei: ", file_name);
    // Reuses the FS_NO_MEMORY line, so this report also shows the host's largest free block.
    put_own_code_line(con, FS_NO_MEMORY);
    put_line(con, "Programm-Abbruch!");
}

} // namespace inlayer
