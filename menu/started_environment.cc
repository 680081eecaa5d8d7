#include "started_environment.hh"

namespace daxi {

EnvironmentChanges environment_for_programs(const Settings& settings, const char* user_dirrx)
{
    EnvironmentChanges changes;
    if ((!user_dirrx || !*user_dirrx) && !settings.dl_path.empty())
        changes.emplace_back("DIRRX", settings.dl_path);
    return changes;
}

EnvironmentChanges environment_for_transfer(const Settings& settings, const char* user_dirrx)
{
    EnvironmentChanges changes = environment_for_programs(settings, user_dirrx);
    // A line that names a speed wins over it.
    if (!settings.speed.empty())
        changes.emplace_back(speed_variable, settings.speed);
    changes.emplace_back(returns_to_menu_variable, "1");
    return changes;
}

} // namespace daxi
