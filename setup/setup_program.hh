// The setup program: has the companion paint the form, asks the five
// questions on it, saves the answers as the settings file.
#pragma once

#include "console.hh"

namespace daxi {

// Runs the setup once through; the exit status: 0 saved, 1 not saved,
// 255 saved but the last rename could not be handed over.
int run_setup(Console& console);

} // namespace daxi
