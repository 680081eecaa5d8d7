// A line handed down by the program that opened it. The parent keeps the
// lock and the settings; the child only reads and writes, and sets the speed
// when asked, putting it back when done.
//
// The parent names the line in the child's environment: DAXI_LINE_FD, the
// descriptor number, and DAXI_LINE_PORT, the port word the user gave.
#pragma once

#include <termios.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "descriptor_line.hh"
#include "line_settings.hh"
#include "port_name.hh"

namespace daxi::line {

inline constexpr const char* line_fd_variable = "DAXI_LINE_FD";
inline constexpr const char* line_port_variable = "DAXI_LINE_PORT";
// A receiver's request to start that the parent read off the line last, for
// a sender started on it: "C", "G" or "NAK", a blank, and the time it was
// handed over in seconds since the epoch.
inline constexpr const char* line_start_variable = "DAXI_LINE_START";

// Parent side: the entries to add to a child's environment ("NAME=value"),
// and the descriptor that must stay open across its exec.
struct LineHandoff {
    int fd = -1;
    std::vector<std::string> environment;
};
LineHandoff hand_off(const Line& line, const std::string& port_word);
// For the child between fork and exec: clears close-on-exec on fd.
bool keep_open_across_exec(int fd);

// Child side: the descriptor the environment names, when it is open and a
// terminal or a socket. A named one that is not usable is ignored with a
// one-line note; nothing named gives nullopt and no note.
struct InheritedDescriptor {
    int fd = -1;
    std::string port_word;  // empty when the parent gave none
};
std::optional<InheritedDescriptor> inherited_descriptor(const EnvironmentLookup& env, std::string& note);

// Whether the inherited descriptor is the port target names: the same word,
// or the same device.
bool names_same_port(const InheritedDescriptor& inherited, const PortTarget& target, const EnvironmentLookup& env);

// Whether the parent handed down the line target names. For the loopback
// this is the far shell of `t`, which is then the line.
bool handed_down(const PortTarget& target, const EnvironmentLookup& env);
// The same, with the one-line note on a DAXI_LINE_FD that names no usable
// descriptor put in note.
bool handed_down(const PortTarget& target, const EnvironmentLookup& env, std::string& note);

class InheritedLine final : public DescriptorLine {
public:
    // Takes over fd (closing it at the end, which leaves the parent's copy
    // open); nullptr with a message when the speed asked cannot be set.
    static std::unique_ptr<InheritedLine> adopt(int fd, const std::string& label, const LineSettings& settings,
                                                std::string& message);
    ~InheritedLine() override;

    void drain(std::chrono::milliseconds bound) override;
    bool set_speed(unsigned long bits_per_second, std::string& message) override;

private:
    InheritedLine() = default;
    bool is_terminal() const;

    int m_original_flags = -1;            // shared with the parent: put back
    std::optional<termios> m_original;    // when the speed was changed
};

} // namespace daxi::line
