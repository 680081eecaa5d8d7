// The far side of `port loop` for `t`: a shell on a pseudo-terminal, started
// in the loopback's folder with lrzsz on its PATH, so that everything can be
// tried without a serial line. The line is our master side.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "descriptor.hh"
#include "line.hh"

namespace daxi::talk {

class ShellLine : public line::Line {
public:
    // Starts $SHELL (or /bin/sh) in folder, made when missing; the terminal
    // size is taken from size_from when it is a terminal. nullptr with a
    // message when it cannot.
    static std::unique_ptr<ShellLine> start(const std::string& folder, int size_from, std::string& message);
    // Hangs the shell up, as a modem would, and reaps it.
    ~ShellLine() override;

    int fd() const override { return m_master.get(); }
    ssize_t read(char* data, size_t size) override;
    ssize_t write(const char* data, size_t size) override;
    void drain(std::chrono::milliseconds) override {}
    bool set_speed(unsigned long, std::string&) override { return true; }
    std::string describe() const override { return "loop (" + m_folder + ")"; }

    pid_t shell_pid() const { return m_pid; }

private:
    ShellLine(int master, std::string folder) : m_master(master), m_folder(std::move(folder)) {}
    Descriptor m_master;
    pid_t m_pid = -1;
    std::string m_folder;
};

} // namespace daxi::talk
