// The progress display: dsz's one line updated in place, gsz's framed panel
// on the whole screen. Both end with one summary line.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "progress_format.hh"

namespace daxi::transfer {

struct DisplayHeader {
    std::string title;  // "ZMODEM send"
    std::string port;   // "COM1 (/dev/ttyS0)"
    std::string speed;  // "115200 bps", or empty
};

class ProgressDisplay {
public:
    virtual ~ProgressDisplay() = default;
    virtual void begin(const DisplayHeader& header) = 0;
    virtual void note(const std::string& line) = 0;
    virtual void update(const Progress& progress) = 0;
    virtual void finish(const std::string& summary) = 0;
};

// fd is where the display goes; a display that is not a terminal gets the
// notes and the summary only.
std::unique_ptr<ProgressDisplay> make_line_display(int fd);
std::unique_ptr<ProgressDisplay> make_panel_display(int fd);

} // namespace daxi::transfer
