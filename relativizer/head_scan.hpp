// The head of a PCL file: find the first start-graphics command, keep the
// resolution (and with -X the horizontal positioning) commands in front of
// it, blank everything else there with 00 bytes and make the start command
// relative (ESC * r 1 A).  The head keeps its length exactly.
#pragma once

#include <cstdint>
#include <string>

#include "params.hpp"

namespace inlayer {

struct Inlayer;

inline constexpr std::int32_t HEAD_SCAN_MAX = 2500;
inline constexpr std::int32_t HEAD_TAIL_RESERVE = 20;

enum class ScanState : std::uint8_t { OUTSIDE = 0, AFTER_ESC = 1, AFTER_PARAM_CHAR = 2, IN_COMMAND = 3 };

struct HeadScan {
    std::int32_t head_limit = 0;
    std::int32_t scan_count = 0;
    ScanState scan_state = ScanState::OUTSIDE;
    std::string pending;        // the escape sequence being collected
    std::string cmd_group;      // its bytes 2 and 3, such as "*r"
    char last_char = '\0';      // the byte handled last inside a command
    std::string preserved_cmds; // moved to the front, in the order found
    std::int32_t fill_count = 0;
    bool start_found = false;
    bool push_set = false;
};

// Handles one byte of the head.  After each byte, the bytes handled equal
// fill_count + preserved_cmds.size() + pending.size(), except for the ESC
// that ends an unterminated start command: it stays in the file.
void scan_byte(HeadScan& scan, std::uint8_t byte, const Params& params);

// Reads the head byte by byte until the start command is found or
// head_limit bytes are read.
void scan_head(Inlayer& run, HeadScan& scan);

// Repairs the start command and places the PUSH (with -P), printing the
// warnings; stops when there is no start command.  Writes nothing.
void repair_start(Inlayer& run, HeadScan& scan);

// Writes the new head from offset 0.
void rewrite_head(Inlayer& run, const HeadScan& scan);

// Scan, repair and rewrite; returns push_set.
bool prepare_head(Inlayer& run);

} // namespace inlayer
