// lrzsz's stderr, parsed.
#include "lrzsz_messages.hh"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace daxi::transfer {

namespace {

// Turns lrzsz's stderr bytes, in whatever pieces they come, into the running LrzszReport. feed
// gathers them in m_pending and cuts off finished lines: named_line_length is tried first, for
// names that hold line breaks, and take_line handles the ordinary ones. Both look the phrase up
// with first_phrase and pass its index to take, which updates the report. Names must reach
// expect_name before the bytes that print them, and finish comes last, for text left without an
// end.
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

// Gives a view into the caller's text, so whoever keeps the result has to copy it, as take does.
std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Reads a number from at and leaves at on the first character after it, so the caller can look for
// a slash next. No digits give -1, which is told apart from a real 0.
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

bool is_break(char c) { return c == '\r' || c == '\n'; }

// Lines longer than this are lrzsz's no longer; they are taken in pieces.
constexpr size_t line_limit = 4096;

bool ends_in_name(Kind kind) { return kind == Kind::file_start || kind == Kind::skipped; }

// The phrase that starts a name, earliest in the line, else any phrase
// earliest in it, so that a name holding another phrase is still a name;
// npos when none is in it.
size_t first_phrase(std::string_view line, size_t& found_at)
{
    size_t best = std::string_view::npos;
    // Names come first: in "Receiving: error.txt" the first pass finds "Receiving: ", so the line
    // does not count as a problem.
    for (bool naming : {true, false}) {
        found_at = std::string_view::npos;
        for (size_t i = 0; i < phrases.size(); ++i) {
            if (naming && !ends_in_name(phrases[i].kind))
                continue;
            size_t found = line.find(phrases[i].text);
            // Strictly earlier, so at the same position the phrase higher in the table wins. npos
            // is the largest value and loses to a real find.
            if (found < found_at) {
                found_at = found;
                best = i;
            }
        }
        if (best != std::string_view::npos)
            return best;
    }
    return best;
}

} // namespace

void LrzszMessages::expect_name(std::string name)
{
    // Names without a break are left out, as feed's ordinary splitting already reads them whole.
    if (name.find_first_of("\r\n") != std::string::npos)
        m_expected.push_back(std::move(name));
}

// A line that ends in an expected name holding line breaks: its length with
// the break after the name; 0 when the text is no such line; npos when too
// little has come to tell.
size_t LrzszMessages::named_line_length(std::string_view text)
{
    if (m_expected.empty())
        return 0;
    size_t end = 0;
    while (end < text.size() && !is_break(text[end]))
        ++end;
    size_t found = 0;
    size_t phrase = first_phrase(text.substr(0, end), found);
    if (phrase == std::string_view::npos || !ends_in_name(phrases[phrase].kind))
        return 0;
    size_t name_at = found + phrases[phrase].text.size();
    std::string_view after = text.substr(name_at);
    size_t best = 0;
    for (size_t i = 0; i < m_expected.size(); ++i) {
        const std::string& name = m_expected[i];
        // What has come is the start of this name, or all of it without its closing break, so feed
        // must wait. This holds even when a shorter name has already matched, since the longer one
        // may be the right one.
        if (after.size() <= name.size()) {
            if (name.compare(0, after.size(), after) == 0)
                return std::string_view::npos;
            continue;
        }
        // The longest match wins. best is the index plus one, so that 0 can mean none.
        if (after.substr(0, name.size()) == name && is_break(after[name.size()])
            && (best == 0 || name.size() > m_expected[best - 1].size()))
            best = i + 1;
    }
    if (best == 0)
        return 0;
    // A copy, since the erase destroys the string it came from. Names queued before the match go
    // with it, as they are taken to come in order.
    const std::string name = m_expected[best - 1];
    m_expected.erase(m_expected.begin(), m_expected.begin() + long(best));
    take(int(phrase), text.substr(0, name_at + name.size()), name);
    // For a name of a, LF, b the phrase "Receiving: " takes 11 bytes, the name 3 and the break 1,
    // so feed moves on by 15.
    return name_at + name.size() + 1;
}

void LrzszMessages::feed(std::string_view bytes)
{
    m_pending.append(bytes);
    size_t at = 0;
    while (at < m_pending.size()) {
        std::string_view rest = std::string_view(m_pending).substr(at);
        size_t used = named_line_length(rest);
        // A name is still incomplete: this text and what follows it stay in m_pending for the next
        // feed.
        if (used == std::string_view::npos)
            break;
        if (used == 0) {
            size_t end = 0;
            while (end < rest.size() && !is_break(rest[end]))
                ++end;
            if (end == rest.size())
                break;
            take_line(rest.substr(0, end));
            used = end + 1;
        }
        at += used;
    }
    // Erased only after the loop, because rest is a view of m_pending's bytes.
    m_pending.erase(0, at);
    // Bounds what is held when no break comes or an expected name is never completed.
    if (m_pending.size() > line_limit) {
        take_line(m_pending);
        m_pending.clear();
    }
}

void LrzszMessages::finish()
{
    // A name still waited for is taken here as it stands. After a complete line m_pending is empty
    // and take_line drops it.
    take_line(m_pending);
    m_pending.clear();
}

void LrzszMessages::take_line(std::string_view raw)
{
    std::string_view line = trim(raw);
    // CR LF leaves an empty line between the two, which must not replace last_line.
    if (line.empty())
        return;
    size_t found = 0;
    size_t phrase = first_phrase(line, found);
    if (phrase == std::string_view::npos) {
        m_report.last_line = std::string(line);
        return;
    }
    take(int(phrase), line, trim(line.substr(found + phrases[phrase].text.size())));
}

// phrase is an index into phrases. line and rest view bytes that feed discards later, so what the
// report keeps is copied.
void LrzszMessages::take(int phrase, std::string_view line, std::string_view rest)
{
    size_t at = 0;
    switch (phrases[size_t(phrase)].kind) {
    case Kind::file_start:
        m_report.file = std::string(rest);
        m_report.files.push_back(m_report.file);
        // Position and total belonged to the file before.
        m_report.position = -1;
        m_report.total.reset();
        break;
    case Kind::zmodem_bytes: {
        // "1024/ 4096" gives position 1024 and total 4096. A number that cannot be read leaves the
        // earlier value.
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
        // A sector counts as 128 bytes: 24 sectors give position 3072.
        if (sectors >= 0)
            m_report.position = sectors * 128;
        break;
    }
    case Kind::blocks_received:
        // Keeps the highest count, so a line with no number, read as -1, cannot lower it.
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
}

} // namespace daxi::transfer
