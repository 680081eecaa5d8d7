// The network line's two directions go through the telnet codec; answers
// to the far side's requests are queued with the data so that they leave in
// order, and whatever the far side sends while we wait for an answer is kept.
#include "network_line.hh"
#include "failure_text.hh"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include "network_connect.hh"

namespace daxi::line {

namespace {

using Clock = std::chrono::steady_clock;

// Enough that a write is one large send, small enough that the copy is cheap.
constexpr size_t largest_write = 64 * 1024;
// A far side that asks and asks without reading our answers gets no more
// than this many bytes of them queued: the rest would only pile up here.
constexpr size_t most_answers_queued = 4 * 1024;
// What the far side may send before the options are agreed: a banner, not
// a stream. More is a server that will not agree.
constexpr size_t most_early_data = 64 * 1024;
// At the close, how much of what the far side still sends is read away.
constexpr size_t most_read_at_close = 256 * 1024;

// A reset or a closed connection is the far side's end, as a hang-up is.
bool ended_by_far_side(int error)
{
    return error == EPIPE || error == ECONNRESET;
}

std::string whole_seconds(std::chrono::milliseconds bound)
{
    return std::to_string((bound.count() + 999) / 1000) + " s";
}

// The first line of what the server said, printable characters only.
std::string server_words(std::string_view said)
{
    std::string words;
    for (char c : said) {
        if (c == '\r' || c == '\n') {
            if (!words.empty())
                break;
            continue;
        }
        if (c >= ' ' && c <= '~' && words.size() < 80)
            words.push_back(c);
    }
    return words;
}

} // namespace

NetworkLine::NetworkLine(NetworkAddress address, Descriptor socket, const NetworkOptions& options)
    : m_address(std::move(address)), m_socket(std::move(socket)), m_options(options),
      m_codec(m_address.kind == NetworkKind::rfc2217)
{
}

std::unique_ptr<NetworkLine> NetworkLine::open(const NetworkAddress& address, const NetworkOptions& options,
                                               std::string& message)
{
    Descriptor socket = connect_network(address, options.connect_bound, message);
    if (socket.get() < 0)
        return nullptr;
    std::unique_ptr<NetworkLine> line(new NetworkLine(address, std::move(socket), options));
    if (uses_telnet(address.kind) && !line->negotiate(message))
        return nullptr;
    if (address.kind == NetworkKind::rfc2217 && !line->set_up_port(options.port, message))
        return nullptr;
    return line;
}

std::unique_ptr<NetworkLine> NetworkLine::adopt(int fd, const NetworkAddress& address, const NetworkOptions& options)
{
    std::unique_ptr<NetworkLine> line(new NetworkLine(address, Descriptor(fd), options));
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    line->m_adopted_flags = ::fcntl(fd, F_GETFL);
    if (line->m_adopted_flags >= 0)
        ::fcntl(fd, F_SETFL, line->m_adopted_flags | O_NONBLOCK);
    line->m_codec.assume_agreed();
    return line;
}

NetworkLine::~NetworkLine()
{
    drain(std::chrono::seconds(2));
    if (m_adopted_flags >= 0) {
        ::fcntl(m_socket.get(), F_SETFL, m_adopted_flags);
        return;
    }
    // Closing with unread bytes would reset the connection, and a reset can
    // cost the server the last bytes we sent.
    ::shutdown(m_socket.get(), SHUT_WR);
    char discard[4096];
    for (size_t read = 0; read < most_read_at_close;) {
        ssize_t got = ::recv(m_socket.get(), discard, sizeof discard, MSG_DONTWAIT);
        if (got <= 0)
            break;
        read += size_t(got);
    }
}

bool NetworkLine::negotiate(std::string& message)
{
    m_output += m_codec.opening();
    return exchange([this] { return m_codec.ready(); }, "the telnet negotiation", message);
}

bool NetworkLine::set_up_port(const ComPortSettings& settings, std::string& message)
{
    auto requests = com_port_requests(settings);
    m_codec.com_port_answers().clear();
    for (const ComPortRequest& request : requests)
        m_output += TelnetCodec::subnegotiation(telnet::com_port, request.payload());
    ComPortCheck check(std::move(requests));
    auto answered = [&] {
        auto& answers = m_codec.com_port_answers();
        for (; !answers.empty(); answers.pop_front())
            check.take(answers.front());
        return check.complete() || !check.problem().empty();
    };
    if (!exchange(answered, "the serial port set-up (" + check.missing() + ")", message))
        return false;
    if (!check.problem().empty()) {
        message = "port " + m_address.word + ": " + check.problem();
        return false;
    }
    return true;
}

bool NetworkLine::set_speed(unsigned long bits_per_second, std::string& message)
{
    if (m_address.kind != NetworkKind::rfc2217)
        return true;
    m_options.port.speed = bits_per_second;
    return set_up_port(m_options.port, message);
}

template <typename Done> bool NetworkLine::exchange(Done done, std::string_view waiting_for, std::string& message)
{
    auto deadline = Clock::now() + m_options.answer_bound;
    char scratch[4096];
    for (;;) {
        if (!m_codec.refusal().empty()) {
            message = "port " + m_address.word + ": " + m_codec.refusal();
            return false;
        }
        if (done())
            return true;
        if (!flush()) {
            message = failure_message(errno);
            return false;
        }
        if (m_input.size() - m_input_start >= most_early_data) {
            message = "port " + m_address.word + ": the server sent " + std::to_string(most_early_data / 1024)
                      + " KiB of data without answering " + std::string(waiting_for);
            return false;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            message = "port " + m_address.word + ": no answer from the server to " + std::string(waiting_for)
                      + " within " + whole_seconds(m_options.answer_bound);
            return false;
        }
        pollfd ready {m_socket.get(), short(POLLIN | (output_pending() ? POLLOUT : 0)), 0};
        if (::poll(&ready, 1, int(left.count()) + 1) <= 0 || !(ready.revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        ssize_t got = take_from_socket(scratch, sizeof scratch);
        if (got == 0) {
            message = closed_message();
            return false;
        }
        if (got < 0 && errno != EAGAIN && errno != EINTR) {
            message = failure_message(errno);
            return false;
        }
    }
}

ssize_t NetworkLine::take_from_socket(char* scratch, size_t size)
{
    ssize_t got = ::recv(m_socket.get(), scratch, size, 0);
    if (got <= 0)
        return got;
    if (m_input_start == m_input.size()) {
        m_input.clear();
        m_input_start = 0;
    }
    if (!uses_telnet(m_address.kind)) {
        m_input.append(scratch, size_t(got));
        return got;
    }
    m_replies.clear();
    m_codec.decode(std::string_view(scratch, size_t(got)), m_input, m_replies);
    if (m_output.empty())
        m_answers_queued = 0;
    size_t room = most_answers_queued - std::min(most_answers_queued, m_answers_queued);
    // Whole answers only: each is a three-byte command.
    size_t taken = m_replies.size() <= room ? m_replies.size() : room - room % 3;
    m_output.append(m_replies, 0, taken);
    m_answers_queued += taken;
    return got;
}

std::string NetworkLine::failure_message(int error)
{
    if (!ended_by_far_side(error))
        return failure_text("port " + m_address.word + ": the connection failed", error);
    // A server that closes as it refuses us usually said why first.
    char scratch[4096];
    while (m_input.size() - m_input_start < most_early_data && take_from_socket(scratch, sizeof scratch) > 0) {
    }
    return closed_message();
}

std::string NetworkLine::closed_message() const
{
    std::string said = server_words(std::string_view(m_input).substr(m_input_start));
    return "port " + m_address.word + ": the server closed the connection" + (said.empty() ? "" : ": " + said);
}

std::string NetworkLine::failure() const
{
    return m_codec.refusal().empty() ? std::string() : "port " + m_address.word + ": " + m_codec.refusal();
}

ssize_t NetworkLine::read(char* data, size_t size)
{
    // What came before a failure is the far side's too: it is given first.
    bool sending = flush() || ended_by_far_side(errno);
    if (!input_buffered()) {
        if (!sending)
            return -1;
        ssize_t got = uses_telnet(m_address.kind) ? take_from_socket(data, size) : ::recv(m_socket.get(), data, size, 0);
        if (got < 0 && ended_by_far_side(errno))
            return 0;
        if (got <= 0 || !uses_telnet(m_address.kind))
            return got;
        flush();
        if (!m_codec.refusal().empty()) {
            errno = EPROTO;
            return -1;
        }
        if (!input_buffered()) {
            errno = EAGAIN;
            return -1;
        }
    }
    size_t count = std::min(size, m_input.size() - m_input_start);
    std::memcpy(data, m_input.data() + m_input_start, count);
    m_input_start += count;
    return ssize_t(count);
}

ssize_t NetworkLine::write(const char* data, size_t size)
{
    if (!flush())
        return -1;
    if (output_pending()) {
        errno = EAGAIN;
        return -1;
    }
    if (size == 0)
        return 0;
    if (!uses_telnet(m_address.kind))
        return ::send(m_socket.get(), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    size_t taken = std::min(size, largest_write);
    m_codec.encode(std::string_view(data, taken), m_output);
    m_bytes_added += m_output.size() - taken;
    if (!flush())
        return -1;
    return ssize_t(taken);
}

bool NetworkLine::flush()
{
    size_t sent = 0;
    while (sent < m_output.size()) {
        ssize_t n = ::send(m_socket.get(), m_output.data() + sent, m_output.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            break;
        int error = errno;
        m_output.clear();
        errno = error;
        return false;
    }
    m_output.erase(0, sent);
    return true;
}

void NetworkLine::drain(std::chrono::milliseconds bound)
{
    auto deadline = Clock::now() + bound;
    for (;;) {
        if (!flush()) {
            m_output.clear();
            return;
        }
        int queued = 0;
        if (m_output.empty() && (::ioctl(m_socket.get(), SIOCOUTQ, &queued) != 0 || queued <= 0))
            return;
        if (Clock::now() >= deadline) {
            m_output.clear();
            return;
        }
        // A connection that has ended will send nothing more.
        pollfd state {m_socket.get(), POLLOUT, 0};
        if (::poll(&state, 1, 2) > 0 && (state.revents & (POLLERR | POLLHUP))) {
            m_output.clear();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace daxi::line
