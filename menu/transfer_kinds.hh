// The nine transfers: for each, the key that starts it, which way it goes,
// its protocol and the parts of its command line. The line is its parts
// joined by one blank, except that the typed file name follows the upload
// directory with nothing between.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "menu_keys.hh"
#include "settings.hh"

namespace daxi {

enum class Direction { send, receive };

// Where one part of a command line takes its text from.
enum class Source { xfer_program, com_port, speed, ul_path, dl_path, file_name, fixed };

struct LinePart {
    Source source = Source::fixed;
    std::string_view fixed_text = {};   // the text itself, for Source::fixed
    bool glued = false;                 // follows the part before with no blank

    constexpr LinePart() = default;
    constexpr LinePart(Source from, bool glued_on = false)
        : source(from)
        , glued(glued_on)
    {
    }
    constexpr LinePart(const char* text)
        : fixed_text(text)
    {
    }
};

// The parts of one command line, as many as the row gives.
class LineParts {
public:
    constexpr LineParts(std::initializer_list<LinePart> parts)
    {
        for (const LinePart& part : parts)
            m_parts.at(m_count++) = part;   // more than fit will not compile
    }
    constexpr const LinePart* begin() const { return m_parts.data(); }
    constexpr const LinePart* end() const { return m_parts.data() + m_count; }

private:
    std::array<LinePart, 8> m_parts{};
    std::size_t m_count = 0;
};

struct TransferKind {
    MenuKey key;
    Direction direction;
    std::string_view protocol;
    LineParts parts;
};

// Kind n (1 to 9) is the row at n - 1.
std::span<const TransferKind> transfer_kinds();
const TransferKind& transfer_kind(int kind);

// A command line as built, and where the text of each setting lies in it,
// so that the line itself is what is checked and then run.
struct CommandLine {
    struct Piece {
        Source source;
        std::size_t start;
        std::size_t length;
    };
    std::string text;
    std::vector<Piece> settings;   // the parts taken from settings, in line order

    std::string_view text_of(const Piece& piece) const { return std::string_view(text).substr(piece.start, piece.length); }
};

// The whole command line, each part's text taken unchanged. Never cut short.
CommandLine build_command_line(const TransferKind& kind, const Settings& settings, std::string_view file_name);

} // namespace daxi
