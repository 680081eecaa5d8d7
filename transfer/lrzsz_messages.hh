// What lrzsz writes on stderr, read as it comes: lines separated by CR or
// LF, recognised by the phrases in a table.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace daxi::transfer {

struct LrzszReport {
    std::string file;                     // the file being sent or received
    std::vector<std::string> files;       // every file named, in order
    long long position = -1;              // bytes of the file so far, when told
    std::optional<long long> total;       // its size, when told
    long long blocks = 0;                 // "Blocks received" of rb and rx
    int completed = 0;                    // "Transfer complete" lines
    std::vector<std::string> skipped;     // files the receiver already had
    std::string problem;                  // the last failure line
    std::string last_line;                // the last line of any other kind
};

class LrzszMessages {
public:
    // A name lrzsz is about to print, as the line told it (a YMODEM header):
    // a line break inside it is then read as part of the name, so that a
    // name cannot pass for lines of lrzsz's own.
    void expect_name(std::string name);
    void feed(std::string_view bytes);
    void finish();  // takes a last line that has no end
    const LrzszReport& report() const { return m_report; }

private:
    size_t named_line_length(std::string_view text);
    void take_line(std::string_view line);
    void take(int phrase, std::string_view line, std::string_view rest);
    std::string m_pending;
    std::vector<std::string> m_expected;  // names holding line breaks
    LrzszReport m_report;
};

} // namespace daxi::transfer
