// Internals of the row store, for row_store.cpp and its tests only.
#pragma once

#include "context.hpp"

namespace dotweave::detail {

// Returns for MSP_OK; any other writer result ends the run with its
// message.  operation names the writer call ("msp_write_init", ...).
void check_writer(Converter& conv, int result, const char* operation);

} // namespace dotweave::detail
