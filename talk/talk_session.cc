// One poll loop over the line, the keyboard and the stop descriptor. Work
// that runs a child (a receive, the menu) ends the loop's turn: the raw
// mode's scope closes, the child runs, and a new turn begins.
#include "talk_session.hh"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include "block_start_request.hh"
#include "display_text.hh"
#include "fd_io.hh"
#include "key_reader.hh"
#include "key_table.hh"
#include "line_break.hh"
#include "program_message.hh"
#include "talk_keys.hh"
#include "text_fit.hh"
#include "utf8_locale.hh"
#include "window_size.hh"
#include "zmodem_header_scanner.hh"

namespace daxi::talk {

namespace {

using Clock = std::chrono::steady_clock;
namespace zmodem = daxi::protocol::zmodem;

enum class Event { none, leave, keyboard_ended, hung_up, line_failed, stopped, zmodem_start, ymodem, menu };

// Typed bytes the line has not taken are held up to this many; what is typed
// past it is dropped, so that the keys of `t` are read whatever the far side
// does.
constexpr std::size_t line_backlog = 64 * 1024;
constexpr std::size_t read_size = 64 * 1024;
constexpr auto autodownload_quiet = std::chrono::seconds(5);

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

class Session {
public:
    Session(line::Line& line, Terminal terminal, TalkActions& actions, const TalkOptions& options)
        : m_line(line), m_terminal(terminal), m_actions(actions), m_options(options),
          m_keys(builtin_key_sequences()), m_echo(options.echo), m_buffer(read_size)
    {
    }

    int run();

private:
    Event turn();
    Event read_line();
    Event read_keyboard();
    Event scan(std::string_view bytes);
    Event feed_keys(std::string_view bytes, bool more_may_follow);
    Event act(TalkKey key);
    void forward(std::string_view bytes);
    void flush_to_line();
    void show(std::string_view bytes);
    void note(std::string_view text);
    std::string fitted(std::string_view text) const;
    void tell_dropped();
    int poll_timeout() const;
    void expire_waits();
    int with_terminal_released(const std::function<int()>& work);

    line::Line& m_line;
    Terminal m_terminal;
    TalkActions& m_actions;
    const TalkOptions& m_options;
    zmodem::HeaderScanner m_scanner;
    TalkKeys m_keys;
    Echo m_echo;
    bool m_seven_bit = false;
    bool m_keyboard_open = true;
    bool m_ready_noted = false;  // the far side's rz was pointed out since the last key
    std::string m_to_line;
    unsigned long long m_dropped = 0;  // typed bytes dropped since the last note of them
    std::vector<char> m_buffer;
    std::optional<Clock::time_point> m_header_deadline;
    std::optional<Clock::time_point> m_key_deadline;
    // After an AutoDownload that failed (the user cancelled it, say), the
    // far side's next requests for a while are told, not started.
    Clock::time_point m_autodownload_quiet_until{};
    // The block receiver's request that ended the far side's last read, and
    // when: handed to the menu's send, which then need not wait for the next.
    std::optional<std::pair<char, Clock::time_point>> m_start_request;
    char fresh_start_request() const;
    bool m_repeat_noted = false;
};

int Session::run()
{
    note("talking on " + m_options.line_name
         + ". F1 or Alt+X leaves, F2 menu, F3 YMODEM receive, Alt+H echo, Alt+B break.");
    for (;;) {
        Event event;
        {
            auto raw = m_terminal.mode.raw_mode();
            event = turn();
        }
        tell_dropped();
        switch (event) {
        case Event::leave:
        case Event::keyboard_ended:
            note("leaving " + m_options.line_name + "; the line stays up.");
            return 0;
        case Event::hung_up:
            write_all(m_terminal.screen, "\r\n" + fitted("NO CARRIER: the far side of " + m_options.line_name + " hung up."));
            return 1;
        case Event::line_failed:
            note(m_line.failure() + ".");
            return 1;
        case Event::stopped:
            note("stopped by a signal.");
            return 1;
        case Event::zmodem_start: {
            int status = with_terminal_released([&] { return m_actions.receive_zmodem(); });
            if (m_options.leave_after_download)
                return status;
            m_repeat_noted = false;
            if (status != 0)
                m_autodownload_quiet_until = Clock::now() + autodownload_quiet;
            note("talking again on " + m_options.line_name + ".");
            break;
        }
        case Event::ymodem:
            with_terminal_released([&] { return m_actions.receive_ymodem(); });
            note("talking again on " + m_options.line_name + ".");
            break;
        case Event::menu:
            with_terminal_released([&] { m_actions.menu(fresh_start_request()); return 0; });
            note("back from the menu: talking again on " + m_options.line_name + ".");
            break;
        case Event::none:
            break;
        }
    }
}

int Session::with_terminal_released(const std::function<int()>& work)
{
    m_terminal.mode.release_for_child();
    int status = work();
    m_terminal.mode.reclaim();
    return status;
}

Event Session::turn()
{
    // Keys typed ahead of a child's start are taken now.
    if (m_keys.waiting() && !m_key_deadline)
        m_key_deadline = Clock::now();
    for (;;) {
        pollfd fds[3] = {{m_line.fd(), short(POLLIN | (m_to_line.empty() ? 0 : POLLOUT)), 0},
                         {m_keyboard_open ? m_terminal.keyboard : -1, POLLIN, 0},
                         {m_options.stop_fd, POLLIN, 0}};
        int ready = ::poll(fds, 3, poll_timeout());
        if (ready < 0 && errno != EINTR)
            return Event::stopped;
        if (ready < 0 && TerminalMode::input_cut())
            return Event::keyboard_ended;
        if (ready > 0 && (fds[2].revents & POLLIN) && m_options.stop_requested && m_options.stop_requested())
            return Event::stopped;
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            if (Event event = read_line(); event != Event::none)
                return event;
        if (ready > 0 && (fds[0].revents & POLLOUT))
            flush_to_line();
        if (ready > 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
            if (Event event = read_keyboard(); event != Event::none)
                return event;
        if (m_key_deadline && Clock::now() >= *m_key_deadline) {
            m_key_deadline.reset();
            if (Event event = feed_keys({}, false); event != Event::none)
                return event;
        }
        expire_waits();
    }
}

int Session::poll_timeout() const
{
    std::optional<Clock::time_point> first;
    for (const auto& deadline : {m_header_deadline, m_key_deadline})
        if (deadline && (!first || *deadline < *first))
            first = deadline;
    if (!first)
        return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*first - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

void Session::expire_waits()
{
    if (m_header_deadline && Clock::now() >= *m_header_deadline) {
        m_header_deadline.reset();
        show(m_scanner.release());
    }
}

char Session::fresh_start_request() const
{
    constexpr auto fresh = std::chrono::seconds(60);
    if (m_start_request && Clock::now() - m_start_request->second < fresh)
        return m_start_request->first;
    return 0;
}

Event Session::read_line()
{
    ssize_t got = m_line.read(m_buffer.data(), m_buffer.size());
    if (got < 0 && !would_block(errno) && !m_line.failure().empty())
        return Event::line_failed;
    if (got == 0 || (got < 0 && !would_block(errno)))
        return Event::hung_up;
    if (got < 0)
        return Event::none;
    std::string_view bytes(m_buffer.data(), size_t(got));
    if (auto request = protocol::block_start_request(bytes))
        m_start_request = {*request, Clock::now()};
    else
        m_start_request.reset();
    Event event = scan(bytes);
    if (m_scanner.holding())
        m_header_deadline = Clock::now() + m_options.header_hold;
    else
        m_header_deadline.reset();
    return event;
}

// What a read brings is shown in one write, whatever the scanner held back
// and gave again within it.
Event Session::scan(std::string_view bytes)
{
    std::string text;
    Event event = Event::none;
    while (!bytes.empty()) {
        auto result = m_scanner.feed(
            protocol::Bytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), text);
        bytes.remove_prefix(result.consumed);
        if (!result.header)
            break;
        // What the sender wrote after its ZRQINIT is only the header's line
        // end: it waits for the receiver's answer before it sends more.
        if (result.header->type == zmodem::Type::rqinit) {
            if (Clock::now() < m_autodownload_quiet_until) {
                if (!m_repeat_noted) {
                    show(text);
                    text.clear();
                    note("the far side asks again to send (ZMODEM): not started after the last one ended; "
                         "F1 or Alt+X leaves.");
                }
                m_repeat_noted = true;
                continue;
            }
            event = Event::zmodem_start;
            break;
        }
        if (result.header->type == zmodem::Type::rinit && !m_ready_noted) {
            show(text);
            text.clear();
            m_ready_noted = true;
            note("the far side waits for a file (rz): press F2 for the menu and send it from there.");
        }
    }
    show(text);
    return event;
}

Event Session::read_keyboard()
{
    char bytes[4096];
    ssize_t got = ::read(m_terminal.keyboard, bytes, sizeof bytes);
    if (got < 0 && errno == EINTR && !TerminalMode::input_cut())
        return Event::none;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return Event::none;
    if (got <= 0) {
        m_keyboard_open = false;
        return Event::keyboard_ended;
    }
    Event event = feed_keys(std::string_view(bytes, size_t(got)), true);
    if (m_keys.waiting() && !m_key_deadline)
        m_key_deadline = Clock::now() + escape_wait;
    return event;
}

Event Session::feed_keys(std::string_view bytes, bool more_may_follow)
{
    Event event = Event::none;
    m_keys.feed(
        bytes, more_may_follow, [this](std::string_view typed) { forward(typed); },
        [&](TalkKey key) {
            event = act(key);
            return event == Event::none;
        });
    flush_to_line();
    return event;
}

Event Session::act(TalkKey key)
{
    tell_dropped();
    switch (key) {
    case TalkKey::leave: return Event::leave;
    case TalkKey::menu: return Event::menu;
    case TalkKey::receive_ymodem: return Event::ymodem;
    case TalkKey::send_break:
        flush_to_line();
        note(send_break(m_line) + ".");
        return Event::none;
    case TalkKey::echo:
        m_echo = m_echo == Echo::off ? Echo::on : m_echo == Echo::on ? Echo::on_with_newline : Echo::off;
        note(m_echo == Echo::off  ? "echo off (full duplex): the far side shows what you type."
             : m_echo == Echo::on ? "echo on (half duplex): what you type is shown here."
                                  : "echo on, and Enter shown as a new line.");
        return Event::none;
    case TalkKey::parity:
        m_seven_bit = !m_seven_bit;
        note(m_seven_bit ? "7-bit: the eighth bit of what the far side sends is cleared."
                         : "8-bit: what the far side sends is shown as sent.");
        return Event::none;
    }
    return Event::none;
}

void Session::forward(std::string_view bytes)
{
    m_ready_noted = false;
    size_t room = line_backlog - std::min(line_backlog, m_to_line.size());
    if (bytes.size() > room) {
        m_dropped += bytes.size() - room;
        bytes = bytes.substr(0, room);
    }
    m_to_line.append(bytes);
    if (m_echo == Echo::off)
        return;
    std::string echoed;
    for (char c : bytes) {
        echoed.push_back(c);
        if (c == '\r' && m_echo == Echo::on_with_newline)
            echoed.push_back('\n');
    }
    write_all(m_terminal.screen, echoed);
}

void Session::flush_to_line()
{
    while (!m_to_line.empty()) {
        ssize_t put = m_line.write(m_to_line.data(), m_to_line.size());
        if (put <= 0)
            return;  // full now (the poll waits for room), or gone (the next read tells)
        m_to_line.erase(0, size_t(put));
    }
    // The line takes bytes again: the drops it caused are over.
    tell_dropped();
}

void Session::show(std::string_view bytes)
{
    if (bytes.empty())
        return;
    if (!m_seven_bit) {
        write_all(m_terminal.screen, bytes);
        return;
    }
    std::string stripped(bytes);
    for (char& c : stripped)
        c = char(c & 0x7f);
    write_all(m_terminal.screen, stripped);
}

// Each on rows of its own, below what the far side sent last.
void Session::note(std::string_view text)
{
    write_all(m_terminal.screen, "\r\n" + program_message(m_terminal.screen, m_options.program, text));
}

std::string Session::fitted(std::string_view text) const
{
    const int columns = window_size(m_terminal.screen).value_or(WindowSize{}).columns;
    return cleared_rows(displayable_here(text), columns - 1, locale_is_utf8());
}

void Session::tell_dropped()
{
    if (m_dropped == 0)
        return;
    std::string count = std::to_string(m_dropped);
    m_dropped = 0;
    note("dropped " + count + " typed bytes: " + std::to_string(line_backlog / 1024) + " KiB were already waiting for "
         + m_options.line_name + ", whose far side is not taking them.");
}

} // namespace

int talk(line::Line& line, Terminal terminal, TalkActions& actions, const TalkOptions& options)
{
    Session session(line, terminal, actions, options);
    return session.run();
}

} // namespace daxi::talk
