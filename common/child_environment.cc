#include "child_environment.hh"

#include <algorithm>
#include <string_view>

namespace daxi {

namespace {

bool names(std::string_view entry, std::string_view name)
{
    return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
}

} // namespace

ChildEnvironment::ChildEnvironment(char* const* base, const EnvironmentChanges& changes)
{
    for (char* const* at = base; at && *at; ++at) {
        std::string_view entry = *at;
        const bool replaced = std::any_of(changes.begin(), changes.end(),
                                          [entry](const auto& change) { return names(entry, change.first); });
        if (!replaced)
            m_entries.emplace_back(entry);
    }
    for (const auto& [name, value] : changes)
        m_entries.push_back(name + "=" + value);
    for (std::string& entry : m_entries)
        m_pointers.push_back(entry.data());
    m_pointers.push_back(nullptr);
}

} // namespace daxi
