#include "batch_file.hh"
#include "failure_text.hh"

#include "descriptor.hh"
#include "messages.hh"

#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace daxi::interpreter {

namespace {

// 0 once the whole file is in content, else the error number.
int read_into(int fd, std::string& content)
{
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return 0;
        content.append(buffer, std::size_t(n));
        if (content.size() > batch_size_limit)
            return EFBIG;
    }
}

// The whole file, or nothing with errno set.
bool read_whole(const std::string& path, std::string& content)
{
    int error = 0;
    {
        const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (file.get() < 0)
            return false;
        error = read_into(file.get(), content);
    }
    if (error != 0)
        errno = error;
    return error == 0;
}

class DepthCount {
public:
    explicit DepthCount(Context& context) : m_context(context) { ++m_context.batch_depth; }
    ~DepthCount() { --m_context.batch_depth; }
    DepthCount(const DepthCount&) = delete;
    DepthCount& operator=(const DepthCount&) = delete;

private:
    Context& m_context;
};

} // namespace

Outcome run_batch(const std::string& path, Context& context)
{
    if (context.batch_depth >= batch_depth_limit) {
        say(Message::batch_nested_too_deeply, path);
        return {status_failed};
    }
    std::string content;
    if (!read_whole(path, content)) {
        say(Message::batch_unreadable, failure_text(path));
        return {status_failed};
    }
    DepthCount depth(context);
    Outcome last;
    std::string_view rest = content;
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // DOS files end their lines with CR LF and may close with Ctrl+Z.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (std::size_t eof = line.find('\x1a'); eof != std::string_view::npos) {
            line = line.substr(0, eof);
            rest = {};
        }
        if (line.find('\0') != std::string_view::npos) {
            say(Message::nul_in_line, path);
            return {status_failed};
        }
        last = run_line(line, Finish::wait, context);
        if (last.leave)
            return {last.status};
    }
    return {last.status};
}

} // namespace daxi::interpreter
