// A server on 127.0.0.1 that plays a script: each step waits until what it
// has received holds a string, then sends its bytes; the last step may
// close, or send its bytes again and again for ever, reading nothing more,
// as a hostile far side would.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "descriptor.hh"

namespace daxi::test {

class ScriptedServer {
public:
    struct Step {
        std::string wait_for;
        std::string send;
    };
    enum class End { stay, close, flood };
    ScriptedServer(std::vector<Step> steps, End end);
    ScriptedServer(std::vector<Step> steps, bool close_at_end)
        : ScriptedServer(std::move(steps), close_at_end ? End::close : End::stay)
    {
    }
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::string word(const std::string& kind) const { return kind + ":127.0.0.1:" + std::to_string(m_port); }
    // Bytes the flood has sent so far.
    size_t flooded() const { return m_flooded; }

private:
    bool wait_for(int fd, short events);
    void play(const std::vector<Step>& steps, End end);
    void flood(int fd, const std::string& bytes);

    Descriptor m_listener;
    unsigned m_port = 0;
    std::atomic<bool> m_stop {false};
    std::atomic<size_t> m_flooded {0};
    std::thread m_thread;
};

// The bytes of the values given, for telnet commands.
std::string bytes_of(std::initializer_list<int> values);

} // namespace daxi::test
