// Sender names.
#include "sender_names.hh"

#include <algorithm>

namespace daxi::transfer {

std::optional<std::string> refused_name(std::string_view name)
{
    if (!name.empty() && name.front() == '/')
        return "it is an absolute path";
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f)
            return "it holds a control character";
    size_t start = 0;
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        std::string_view part = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part == "..")
            return "it leads out of the download folder";
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return std::nullopt;
}

std::optional<std::string> NameGuard::why_refused(size_t index) const
{
    if (m_protocol == Protocol::zmodem)
        return refused_name(m_zmodem.files()[index].name);
    const auto& files = m_ymodem.files();
    const std::string& name = files[index].name;
    if (auto why = refused_name(name))
        return why;
    auto earlier = files.begin() + long(index);
    if (!name.empty() && std::find_if(files.begin(), earlier, [&](const auto& f) { return f.name == name; }) != earlier)
        return "the sender sent that name a second time";
    return std::nullopt;
}

bool NameGuard::check()
{
    if (m_refusal || m_protocol == Protocol::xmodem)
        return false;
    size_t count = m_protocol == Protocol::zmodem ? m_zmodem.files().size() : m_ymodem.files().size();
    for (; m_checked < count; ++m_checked) {
        if (auto why = why_refused(m_checked)) {
            const auto& name = m_protocol == Protocol::zmodem ? m_zmodem.files()[m_checked].name
                                                              : m_ymodem.files()[m_checked].name;
            m_refusal = Refusal{name, *why};
            return true;
        }
    }
    return false;
}

} // namespace daxi::transfer
