// Names are looked up beside the wait, so that a silent name server counts
// against the same bound as the connect itself.
#include "network_connect.hh"
#include "failure_text.hh"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

namespace daxi::line {

namespace {

using Clock = std::chrono::steady_clock;

struct AddressList {
    addrinfo* first = nullptr;
    ~AddressList() { if (first) ::freeaddrinfo(first); }
};

std::string seconds_text(std::chrono::milliseconds bound)
{
    auto tenths = (bound.count() + 50) / 100;
    if (tenths % 10 == 0)
        return std::to_string(tenths / 10) + " s";
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

std::string resolve_error(const NetworkAddress& address, int code)
{
    switch (code) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
        return "name not found: " + address.host;
    case EAI_AGAIN:
        return "the name " + address.host + " could not be looked up now (no answer from the name server)";
    default:
        return "cannot look up " + address.host + ": " + ::gai_strerror(code);
    }
}

bool is_numeric_host(const std::string& host)
{
    unsigned char buffer[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, host.c_str(), buffer) == 1
           || host.find(':') != std::string::npos;
}

// The addresses of the host, looked up within the time left; code as getaddrinfo's.
int resolve(const NetworkAddress& address, Clock::time_point deadline, AddressList& list)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    std::string service = std::to_string(address.port);
    if (is_numeric_host(address.host)) {
        hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
        return ::getaddrinfo(address.host.c_str(), service.c_str(), &hints, &list.first);
    }

    // A lookup runs in a thread of its own, so that the wait for it has a
    // bound; one still running at the bound frees its own answer later.
    struct Lookup {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        bool abandoned = false;
        int code = EAI_INPROGRESS;
        addrinfo* result = nullptr;
    };
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, host = address.host, service, hints] {
        addrinfo* result = nullptr;
        int code = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &result);
        std::lock_guard<std::mutex> hold(lookup->mutex);
        if (lookup->abandoned) {
            if (result)
                ::freeaddrinfo(result);
            return;
        }
        lookup->code = code;
        lookup->result = result;
        lookup->done = true;
        lookup->finished.notify_one();
    }).detach();
    std::unique_lock<std::mutex> hold(lookup->mutex);
    if (!lookup->finished.wait_until(hold, deadline, [&] { return lookup->done; })) {
        lookup->abandoned = true;
        return EAI_INPROGRESS;
    }
    list.first = std::exchange(lookup->result, nullptr);
    return lookup->code;
}

// Connects one address within the time left; 0 or the errno of the failure
// (ETIMEDOUT when time ran out).
int connect_one(const addrinfo& entry, Clock::time_point deadline, Descriptor& socket)
{
    Descriptor candidate(::socket(entry.ai_family, entry.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                  entry.ai_protocol));
    if (candidate.get() < 0)
        return errno;
    if (::connect(candidate.get(), entry.ai_addr, entry.ai_addrlen) != 0) {
        if (errno != EINPROGRESS)
            return errno;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return ETIMEDOUT;
            pollfd ready {candidate.get(), POLLOUT, 0};
            int got = ::poll(&ready, 1, int(left.count()) + 1);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return errno;
            if (got > 0)
                break;
        }
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(candidate.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0)
            return errno;
        if (error != 0)
            return error;
    }
    // ZMODEM waits on short acknowledgements; Nagle would hold each of them.
    int on = 1;
    ::setsockopt(candidate.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    socket = std::move(candidate);
    return 0;
}

std::string connect_error(const NetworkAddress& address, int error, std::chrono::milliseconds bound)
{
    std::string where = address.host + " port " + std::to_string(address.port);
    switch (error) {
    case ECONNREFUSED:
        return "connection refused: nothing is listening on " + where;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
    case EADDRNOTAVAIL:
    case EAFNOSUPPORT:
        return where + " is unreachable from here (" + std::strerror(error) + ")";
    case ETIMEDOUT:
        return "no answer from " + where + ": timed out after " + seconds_text(bound);
    default:
        return failure_text("cannot connect to " + where, error);
    }
}

} // namespace

Descriptor connect_network(const NetworkAddress& address, std::chrono::milliseconds bound, std::string& message)
{
    auto deadline = Clock::now() + bound;
    AddressList list;
    int code = resolve(address, deadline, list);
    if (code == EAI_INPROGRESS) {
        message = "port " + address.word + ": looking up " + address.host + " timed out after " + seconds_text(bound);
        return {};
    }
    if (code != 0) {
        message = "port " + address.word + ": " + resolve_error(address, code);
        return {};
    }
    // The first failure that says most: a refusal or no route over a timeout
    // of a later address.
    int first_error = 0;
    for (addrinfo* entry = list.first; entry; entry = entry->ai_next) {
        Descriptor socket;
        int error = connect_one(*entry, deadline, socket);
        if (error == 0)
            return socket;
        if (first_error == 0 || first_error == ETIMEDOUT)
            first_error = error;
        if (error == ETIMEDOUT)
            break;
    }
    message = "port " + address.word + ": " + connect_error(address, first_error ? first_error : EHOSTUNREACH, bound);
    return {};
}

} // namespace daxi::line
