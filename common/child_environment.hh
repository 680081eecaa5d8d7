// The environment a child starts with: this process's own, with some
// variables set or replaced for it alone, so that nothing the program does
// for one child stays in force for the next.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace daxi {

// NAME, value: set for the child, in place of any variable of that name.
using EnvironmentChanges = std::vector<std::pair<std::string, std::string>>;

class ChildEnvironment {
public:
    // base: a null-ended NAME=value array, as environ is.
    ChildEnvironment(char* const* base, const EnvironmentChanges& changes);
    ChildEnvironment(const ChildEnvironment&) = delete;
    ChildEnvironment& operator=(const ChildEnvironment&) = delete;

    // Null-ended, for posix_spawn's envp; valid while this lives.
    char* const* get() const { return m_pointers.data(); }

private:
    std::vector<std::string> m_entries;
    std::vector<char*> m_pointers;
};

} // namespace daxi
