// Raster rows (ESC * b # W): measured in the measuring pass, their output
// rows marked in the marking pass, decoded and plotted in the drawing
// passes.  This is the interpreter's one call into them.
//
// The compression modes are defined once, at the top of raster.cpp; the
// measuring and drawing of a row, and the plotting kernels, are declared in
// raster_detail.hpp for raster.cpp and its tests.
#pragma once

#include "context.hpp"

namespace dotweave {

// Carries out ESC * b # W with the input on the row's first data byte.
void raster_row(Converter& conv);

} // namespace dotweave
