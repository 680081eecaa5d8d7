// The far side of a serial line as a Linux machine's console is: a shell on
// a pseudo-terminal of its own, joined by socat to the pseudo-terminal the
// test gives dsz as its device. The test holds the device open too, so that
// its settings can be read after dsz has closed it.
#pragma once

#include <string>

#include "transfer_fixture.hh"

namespace daxi::test {

// What the far shell prints as its prompt.
inline constexpr const char* far_prompt = "far>";

class FarShell {
public:
    // The shell runs in folder; socat's device is made in work.
    FarShell(const TempDir& work, const std::string& folder);
    ~FarShell();
    FarShell(const FarShell&) = delete;
    FarShell& operator=(const FarShell&) = delete;

    const std::string& device() const { return m_device; }
    // The device, open in the test; never read.
    int held_fd() const { return m_held; }
    // Bytes the far side has sent that nobody has read yet.
    int unread() const;
    // The far side goes: socat and the shell with it.
    void kill();

private:
    std::string m_device;
    std::unique_ptr<Child> m_socat;
    int m_held = -1;
};

} // namespace daxi::test
