/*
 * Repairs the end of a PCL file in place. repair_tail reads a window of the last bytes,
 * edit_tail_window finds the last end-graphics command in it and clears what follows, and
 * repair_tail writes the window back to the same spot. The window's length never changes. If the
 * end command is missing, the already rewritten head is closed into the file and the run stops.
 */
#include "tail_repair.hpp"

#include <algorithm>

#include "file_check.hpp"
#include "program.hpp"
#include "stop.hpp"

namespace inlayer {

namespace {

const std::string END_GRAPHICS = "\x1b*rB";
const std::string POP = "\x1b&f1S";
constexpr char FORM_FEED = '\x0c';

void warn_form_feed(Console& con, std::int32_t bytes_before_end)
{
    put_line(con, "Warnung!!");
    put_line(con, "Ein Seitenvorschub (Hex 0C) steht an falscher Stelle vor dem Kommando END GRAPHICS");
    put_line(con, "(", Figure(bytes_before_end, 3), " Bytes vor dem Dateiende)");
    put_line(con, "Vermutlich wurde die Datei vom Programm Kurvix erstellt.");
    put_line(con, "Das Zeichen wird durch Hex 00 ersetzt.");
    put_line(con);
}

void warn_no_room_for_pop(Console& con)
{
    put_line(con, "Warnung!!");
    put_line(con, "Der Parameter -P wurde angegeben, aber es gibt keine Möglichkeit");
    put_line(con, "das POP-Kommando am Ende der Datei unterzubringen. ");
    put_line(con, "Das PUSH-Kommando am Anfang der Datei wurde bereits gesetzt");
    put_line(con);
}

} // namespace

std::int32_t edit_tail_window(Console& con, std::string& window, bool place_pop)
{
    // ESC * r B cannot overlap itself, so the last match is also the one a
    // search repeated behind each hit ends on.
    const std::size_t found = window.rfind(END_GRAPHICS);
    if (found == std::string::npos)
        return 0;
    const auto end_index = static_cast<std::int32_t>(found) + 1; // 1-based, as the messages count

    // A form feed counts only if it sits directly before the command and the command does not open
    // the window. Example: a match at found 240 gives end_index 241, and 250 - 240 = 10 bytes
    // before the end are reported.
    if (end_index > 1 && window[found - 1] == FORM_FEED) {
        warn_form_feed(con, TAIL_WANTED - (end_index - 1));
        window[found - 1] = '\0';
    }

    std::size_t behind = found + END_GRAPHICS.size();
    if (place_pop) {
        // Example: a 249-byte window with the match at found 240 gives behind 244. That leaves 5
        // bytes, exactly POP's length. One byte later the warning comes and nothing of POP is
        // written.
        if (window.size() - behind < POP.size()) {
            warn_no_room_for_pop(con);
        } else {
            window.replace(behind, POP.size(), POP);
            behind += POP.size();
        }
    }
    std::fill(window.begin() + static_cast<std::ptrdiff_t>(behind), window.end(), '\0');
    return end_index;
}

void repair_tail(Inlayer& run, bool push_set)
{
    // A 1000-byte file gives 751. Any file of up to 249 bytes gives 0, so it is read whole.
    const std::int32_t tail_pos = Max_Lint(0, run.pcl_size - TAIL_WANTED + 1);
    // Leaving the buffer for the tail writes the new head back.
    check_length_unchanged(run);
    FILE_POS(run.file, tail_pos, run.status);
    run.check("pos", "");
    std::string window = GET_FILE_STRING(run.file, TAIL_WANTED, run.status);
    run.check("getstring", "");

    // POP needs both -P and a PUSH in the head.
    const bool place_pop = run.switch_given('P') && push_set;
    if (edit_tail_window(run.con, window, place_pop) == 0) {
        // The head is rewritten already: close, so that it is whole in the
        // file, and say so.
        close_pcl_file(run);
        put_line(run.con, "Fehler!!");
        put_line(run.con, "Kommando END GRAPHICS (*rB) nicht gefunden!");
        put_line(run.con, "Anzahl durchsuchter Bytes am Dateiende: ", Figure(TAIL_WANTED, 4), ".");
        put_line(run.con, "Achtung: Datei ", run.file_name, " wurde bereits verändert!");
        put_line(run.con, "Programm-Abbruch!");
        stop(EXIT_FATAL);
    }

    // The read moved the position, so it is set again to overwrite exactly the bytes that were
    // read.
    FILE_POS(run.file, tail_pos, run.status);
    run.check("pos", "");
    PUT_FILE_STRING(run.file, window, static_cast<std::int32_t>(window.size()), run.status);
    run.check("putstring", "");
}

} // namespace inlayer
