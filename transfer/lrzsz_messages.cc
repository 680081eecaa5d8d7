// lrzsz's stderr, parsed.
#include "lrzsz_messages.hh"

#include <array>
#include <cstdlib>

namespace daxi::transfer {

namespace {

enum class Kind { file_start, zmodem_bytes, sectors_sent, blocks_received, complete, skipped, problem, ignored };

struct Phrase {
    std::string_view text;
    Kind kind;
};

// The first phrase found in a line decides its kind.
constexpr std::array phrases{
    Phrase{"Sending: ", Kind::file_start},
    Phrase{"Receiving: ", Kind::file_start},
    Phrase{"Bytes Sent:", Kind::zmodem_bytes},
    Phrase{"Bytes received:", Kind::zmodem_bytes},
    Phrase{"sectors/kbytes sent:", Kind::sectors_sent},
    Phrase{"Blocks received:", Kind::blocks_received},
    Phrase{"Transfer complete", Kind::complete},
    Phrase{"file exists, skipped: ", Kind::skipped},
    Phrase{"skipped: ", Kind::skipped},
    Phrase{"waiting to receive", Kind::ignored},
    Phrase{"ready to receive", Kind::ignored},
    Phrase{"Skipped", Kind::ignored},
    // lrzsz unlinks a file it fails on; our second link keeps it.
    Phrase{" removed.", Kind::ignored},
    Phrase{"Transfer incomplete", Kind::problem},
    Phrase{"Cancelled", Kind::problem},
    Phrase{"TIMEOUT", Kind::problem},
    Phrase{"Timeout", Kind::problem},
    Phrase{"Retry ", Kind::problem},
    Phrase{"cannot", Kind::problem},
    Phrase{"Can't", Kind::problem},
    Phrase{"error", Kind::problem},
    Phrase{"Error", Kind::problem},
};

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

long long number_at(std::string_view text, size_t& at)
{
    while (at < text.size() && text[at] == ' ')
        ++at;
    long long value = 0;
    bool any = false;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + (text[at++] - '0');
        any = true;
    }
    return any ? value : -1;
}

} // namespace

void LrzszMessages::feed(std::string_view bytes)
{
    for (char c : bytes) {
        if (c == '\r' || c == '\n') {
            take_line(m_partial);
            m_partial.clear();
        } else if (m_partial.size() < 4096) {
            m_partial += c;
        }
    }
}

void LrzszMessages::finish()
{
    take_line(m_partial);
    m_partial.clear();
}

void LrzszMessages::take_line(std::string_view raw)
{
    std::string_view line = trim(raw);
    if (line.empty())
        return;
    for (const auto& phrase : phrases) {
        size_t found = line.find(phrase.text);
        if (found == std::string_view::npos)
            continue;
        std::string_view rest = trim(line.substr(found + phrase.text.size()));
        size_t at = 0;
        switch (phrase.kind) {
        case Kind::file_start:
            m_report.file = std::string(rest);
            m_report.files.push_back(m_report.file);
            m_report.position = -1;
            m_report.total.reset();
            break;
        case Kind::zmodem_bytes: {
            long long done = number_at(rest, at);
            if (at < rest.size() && rest[at] == '/') {
                ++at;
                long long total = number_at(rest, at);
                if (total >= 0)
                    m_report.total = total;
            }
            if (done >= 0)
                m_report.position = done;
            break;
        }
        case Kind::sectors_sent: {
            long long sectors = number_at(rest, at);
            if (sectors >= 0)
                m_report.position = sectors * 128;
            break;
        }
        case Kind::blocks_received:
            m_report.blocks = std::max(m_report.blocks, number_at(rest, at));
            break;
        case Kind::complete:
            ++m_report.completed;
            break;
        case Kind::skipped:
            m_report.skipped.emplace_back(rest);
            break;
        case Kind::problem:
            m_report.problem = std::string(line);
            break;
        case Kind::ignored:
            break;
        }
        return;
    }
    m_report.last_line = std::string(line);
}

} // namespace daxi::transfer
