// Finds the ZMODEM hex headers in what the far side sends while we talk,
// across reads: the bytes that may begin one are held back, so a header is
// never shown; a look-alike (a wrong CRC, a byte out of place) is given back
// as text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace daxi::talk {

struct ScanResult {
    std::size_t consumed = 0;   // bytes of the input taken, up to a header's end
    std::optional<int> header;  // the type of the hex header that ended there
};

class HeaderScanner {
public:
    // Passes text on to show as it goes. Stops after the first whole header
    // with a right CRC, so the caller can act before the rest is looked at.
    template <typename Show>
    ScanResult feed(std::string_view bytes, Show&& show);

    // Bytes held back as the start of a header that has not come whole.
    bool holding() const { return !m_held.empty(); }
    // Nothing more came in time: what was held is text after all.
    std::string release();

private:
    enum class Step { holding, header, text };
    Step take(char c);
    std::string m_held;
    std::string m_text;  // held bytes that turned out to be text
    int m_type = -1;
    std::size_t m_tail = 0;  // bytes of a header's ending still to come
};

// CR, LF (with or without its eighth bit) and XON.
constexpr bool is_header_tail(char c)
{
    return c == '\r' || c == '\n' || c == '\x8a' || c == '\x11';
}

template <typename Show>
ScanResult HeaderScanner::feed(std::string_view bytes, Show&& show)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        // The line end and XON a header is sent with are part of it.
        for (; m_tail > 0 && i < bytes.size(); --m_tail) {
            if (!is_header_tail(bytes[i]))
                m_tail = 1;
            else
                ++i;
        }
        if (i == bytes.size())
            break;
        if (m_held.empty()) {
            std::size_t star = bytes.find('*', i);
            std::size_t end = star == std::string_view::npos ? bytes.size() : star;
            if (end > i)
                show(bytes.substr(i, end - i));
            i = end;
            if (i == bytes.size())
                break;
        }
        Step step = take(bytes[i++]);
        if (!m_text.empty()) {
            show(std::string_view(m_text));
            m_text.clear();
        }
        if (step == Step::header) {
            m_tail = 3;
            return {i, m_type};
        }
    }
    return {i, std::nullopt};
}

} // namespace daxi::talk
