// What the menu tells the programs it starts through their environment.
// Every one gets the download folder as DIRRX, unless the user named one, so
// that `dsz ... t` at the F2 shell receives where the menu does. A transfer
// line's interpreter also gets the speed setting, which the upload lines do
// not carry, and word that the menu paints over the screen when it returns,
// so that the transfer program holds its summary.
#pragma once

#include "child_environment.hh"
#include "menu_variables.hh"
#include "settings.hh"

namespace daxi {

// user_dirrx: the DIRRX of the menu's own environment, if any.
EnvironmentChanges environment_for_programs(const Settings& settings, const char* user_dirrx);
EnvironmentChanges environment_for_transfer(const Settings& settings, const char* user_dirrx);

} // namespace daxi
