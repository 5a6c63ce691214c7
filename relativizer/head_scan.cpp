/*
 * Rewrites the head of a PCL file in place. scan_head feeds bytes to scan_byte, a four-state
 * machine that collects each escape sequence in pending. A finished sequence is then kept in
 * preserved_cmds, turned into fill bytes counted by fill_count, or, if it is the start command,
 * left in pending, which ends the scan. repair_start then normalizes pending and may trade five
 * fill bytes for a PUSH, and rewrite_head writes the preserved commands, the zero fill bytes and
 * pending from offset 0; prepare_head runs the three in that order.
 */
#include "head_scan.hpp"

#include "file_check.hpp"
#include "program.hpp"
#include "stop.hpp"

namespace inlayer {

namespace {

constexpr char ESC = '\x1b';
// These are what repair_start puts into pending: five, four and four bytes. Whatever it takes from
// or gives to fill_count keeps the head's length.
const std::string START_RELATIVE = "\x1b*r1A";
const std::string START_NO_VALUE = "\x1b*rA";
const std::string START_UNTERMINATED = "\x1b*r1";
const std::string PUSH = "\x1b&f0S";

// The byte after ESC must be 0x21 to 0x2f (such as '*' or '&'), followed by a group letter. Bytes
// 0x40 to 0x5e, which include the upper-case letters, terminate a command; any other byte inside
// it accumulates.
bool is_param_char(std::uint8_t b) { return b >= 0x21 && b <= 0x2f; }
bool is_group_letter(std::uint8_t b) { return b == 'p' || b == 'r' || b == 't'; }
bool is_termination(std::uint8_t b) { return b >= 0x40 && b <= 0x5e; }

// Moves the whole pending sequence to the fill bytes.
void blank_pending(HeadScan& scan)
{
    scan.fill_count += static_cast<std::int32_t>(scan.pending.size());
    scan.pending.clear();
}

// Only three endings matter: *t with R is kept, *p with X is kept when Param_Named gives a
// non-empty value for X, and *r with A is the start and stays in pending. Any other command
// becomes fill. Example: ESC * t 3 0 0 R moves 7 bytes to preserved_cmds.
void terminate_command(HeadScan& scan, const Params& params)
{
    if (scan.cmd_group == "*t" && scan.last_char == 'R') {
        scan.preserved_cmds += scan.pending;
        scan.pending.clear();
    } else if (scan.cmd_group == "*p" && scan.last_char == 'X' && !Param_Named(params, 'X').empty()) {
        scan.preserved_cmds += scan.pending;
        scan.pending.clear();
    } else if (scan.cmd_group == "*r" && scan.last_char == 'A') {
        scan.start_found = true;
    }
    if (!scan.start_found)
        blank_pending(scan);
}

void warn_start_incorrect(Console& con)
{
    put_line(con, "Warnung!!");
    put_line(con, "Kommando START GRAPHICS nicht korrekt (*r0A, *rA, *r1A)!");
    put_line(con, "Das Kommando wird angepaßt.");
    put_line(con);
}

void warn_no_room_for_start(Console& con)
{
    put_line(con, "Warnung!!");
    put_line(con, "Keine Möglichkeit zur Unterbringung des START GRAPHICS");
    put_line(con, "Kommandos \"*r1A\" am Anfang der Datei.");
    put_line(con, "Es wird stattdessen das Kommando \"*r1\" verwendet, was bei");
    put_line(con, "einigen kompatiblen Druckern zu Problemen führen kann.");
    put_line(con);
}

void warn_no_room_for_push(Console& con)
{
    put_line(con, "Warnung!!");
    put_line(con, "Der Parameter -P wurde angegeben, aber es gibt keine Möglichkeit");
    put_line(con, "das PUSH-Kommando am Anfang der Datei unterzubringen. ");
    put_line(con, "Der Parameter wird ignoriert.");
    put_line(con);
}

[[noreturn]] void fail_start_missing(Console& con, std::int32_t head_limit)
{
    put_line(con, "Fehler!!");
    put_line(con, "Kommando START GRAPHICS (*r0A oder *r1A) nicht gefunden!");
    put_line(con, "Anzahl durchsuchter Bytes : ", Figure(head_limit, 4), ".");
    put_line(con, "Programm-Abbruch!");
    stop(EXIT_FATAL);
}

} // namespace

void scan_byte(HeadScan& scan, std::uint8_t byte, const Params& params)
{
    const char c = static_cast<char>(byte);
    switch (scan.scan_state) {
    case ScanState::OUTSIDE:
        if (c == ESC) {
            scan.pending.assign(1, ESC);
            scan.scan_state = ScanState::AFTER_ESC;
        } else {
            ++scan.fill_count;
        }
        break;

    case ScanState::AFTER_ESC:
        if (c == ESC) {
            blank_pending(scan); // the earlier ESC
            scan.pending.assign(1, ESC);
        } else if (is_param_char(byte)) {
            scan.pending += c;
            scan.scan_state = ScanState::AFTER_PARAM_CHAR;
        } else {
            // As in ESC E: the ESC and this byte both become fill.
            blank_pending(scan);
            ++scan.fill_count;
            scan.scan_state = ScanState::OUTSIDE;
        }
        break;

    case ScanState::AFTER_PARAM_CHAR:
        if (c == ESC) {
            blank_pending(scan);
            scan.pending.assign(1, ESC);
            scan.scan_state = ScanState::AFTER_ESC;
        } else if (is_group_letter(byte)) {
            scan.pending += c;
            scan.scan_state = ScanState::IN_COMMAND;
        } else {
            blank_pending(scan);
            ++scan.fill_count;
            scan.scan_state = ScanState::OUTSIDE;
        }
        break;

    case ScanState::IN_COMMAND:
        // Recomputed on each byte; pending already holds ESC, the parameterized character and the
        // group letter, so the group always has two bytes.
        scan.cmd_group = scan.pending.substr(1, 2);
        scan.last_char = c;
        // The ESC is never appended here: for *r the state stays IN_COMMAND and scan_head stops on
        // start_found.
        if (c == ESC) {
            if (scan.cmd_group == "*r") {
                // A start command without its terminator: this ESC begins
                // the next command and stays where it is.
                scan.start_found = true;
            } else {
                blank_pending(scan);
                scan.pending.assign(1, ESC);
                scan.scan_state = ScanState::AFTER_ESC;
            }
        } else if (is_termination(byte)) {
            scan.pending += c;
            scan.scan_state = ScanState::OUTSIDE;
            terminate_command(scan, params);
        } else {
            scan.pending += c;
        }
        break;
    }
}

void scan_head(Inlayer& run, HeadScan& scan)
{
    // Example: a 1000-byte file gives 980 and a 10000-byte file gives 2500. A file of 20 bytes or
    // fewer gives 0 or less, so nothing is read and repair_start stops the run.
    scan.head_limit = Min_Lint(HEAD_SCAN_MAX, run.pcl_size - HEAD_TAIL_RESERVE);
    scan.preserved_cmds.clear();
    scan.fill_count = 0;
    scan.scan_state = ScanState::OUTSIDE;
    scan.start_found = false;
    scan.scan_count = 0;
    while (scan.scan_count < scan.head_limit && !scan.start_found) {
        ++scan.scan_count;
        const std::uint8_t byte = GET_FILE_BYTE(run.file, run.status);
        run.check("getbyte", run.file_name);
        scan_byte(scan, byte, run.params);
    }
}

void repair_start(Inlayer& run, HeadScan& scan)
{
    Console& con = run.con;
    // ESC * r A, four bytes, is the shortest start; ESC * r cut short by an ESC holds only three.
    if (!scan.start_found || scan.pending.size() < 4)
        fail_start_missing(con, scan.head_limit);

    if (scan.last_char != 'A') {
        // The scan ended on the ESC behind an unterminated start command.
        warn_start_incorrect(con);
        // Example: ESC * r 1 2 before the ESC is 5 bytes. One byte goes to fill, ESC * r A
        // replaces the rest, and it then grows back to five bytes below.
        if (scan.pending.size() > 4)
            scan.fill_count += static_cast<std::int32_t>(scan.pending.size() - 4);
        scan.pending = START_NO_VALUE;
    }
    // A terminated start such as ESC * r 1 2 A keeps five bytes and gives the rest to fill.
    if (scan.pending.size() > 5) {
        warn_start_incorrect(con);
        scan.fill_count += static_cast<std::int32_t>(scan.pending.size() - 5);
        scan.pending = START_RELATIVE;
    }
    if (scan.pending.size() < 5) {
        // ESC * r A: it grows by one byte, taken from the fill bytes.
        if (scan.fill_count != 0) {
            scan.pending = START_RELATIVE;
            --scan.fill_count;
        } else {
            warn_no_room_for_start(con);
            scan.pending = START_UNTERMINATED;
        }
    }
    scan.pending[3] = '1'; // ESC * r 0 A and any other one-character value

    if (run.switch_given('P')) {
        // The PUSH takes five fill bytes, so the length holds; push_set goes back through
        // prepare_head to repair_tail.
        if (scan.fill_count < static_cast<std::int32_t>(PUSH.size())) {
            warn_no_room_for_push(con);
            scan.push_set = false;
        } else {
            scan.preserved_cmds.insert(0, PUSH);
            scan.fill_count -= static_cast<std::int32_t>(PUSH.size());
            scan.push_set = true;
        }
    }
}

void rewrite_head(Inlayer& run, const HeadScan& scan)
{
    // Example: ESC E ESC * t 3 0 0 R ESC * r 1 A scans as preserved 7, fill 2, pending 5, and the
    // same 14 bytes are written back. After an unterminated start, the ESC that ended the scan
    // lies past these bytes and stays in place.
    FILE_POS(run.file, 0, run.status);
    run.check("pos", "");
    PUT_FILE_STRING(run.file, scan.preserved_cmds, static_cast<std::int32_t>(scan.preserved_cmds.size()), run.status);
    run.check("putstring", "");
    for (std::int32_t i = 0; i < scan.fill_count; ++i) {
        PUT_FILE_BYTE(run.file, 0x00, run.status);
        run.check("putbyte", "");
    }
    PUT_FILE_STRING(run.file, scan.pending, static_cast<std::int32_t>(scan.pending.size()), run.status);
    run.check("putstring", "");
}

bool prepare_head(Inlayer& run)
{
    // repair_start may stop the run, and it does so before rewrite_head writes anything.
    HeadScan scan;
    scan_head(run, scan);
    repair_start(run, scan);
    rewrite_head(run, scan);
    return scan.push_set;
}

} // namespace inlayer
