// A program in a pseudo-terminal, its output fed to libvterm.
#include "pty_session.hh"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vterm.h>

namespace daxi::test {

using Clock = std::chrono::steady_clock;

std::string build_path(std::string_view relative)
{
    return std::string(DAXI_BUILD_ROOT) + "/" + std::string(relative);
}

std::chrono::milliseconds scaled(std::chrono::milliseconds bound)
{
    static const long factor = [] {
        const char* text = std::getenv("DAXI_TEST_TIME_SCALE");
        long value = text ? std::strtol(text, nullptr, 10) : 1;
        return value > 0 ? value : 1;
    }();
    return bound * factor;
}

bool under_valgrind()
{
    const char* flag = std::getenv("DAXI_UNDER_VALGRIND");
    return flag && *flag && std::string_view(flag) != "0";
}

std::map<std::string, std::string> default_env()
{
    const char* path = std::getenv("PATH");
    const char* home = std::getenv("HOME");
    return {
        {"PATH", path ? path : "/usr/local/bin:/usr/bin:/bin"},
        {"HOME", home ? home : "/tmp"},
        {"TERM", "xterm"},
        {"LANG", "C.UTF-8"},
    };
}

struct PtySession::Impl {
    int master = -1;
    pid_t pid = -1;
    std::optional<int> status;
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    std::string output;

    // Reads what is there within timeout; false when nothing came.
    bool pump(std::chrono::milliseconds timeout);
    void reap_if_done();
    // Nothing more can come from the master: reaps, and while the program
    // is not yet gone waits a moment, so that a caller's loop does not spin.
    void idle();
};

namespace {

void append_utf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Answers the terminal sends back (cursor reports and the like) go to the program.
void vterm_output(const char* bytes, size_t length, void* user)
{
    auto* impl = static_cast<PtySession::Impl*>(user);
    while (length > 0 && impl->master >= 0) {
        ssize_t n = ::write(impl->master, bytes, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes += n;
        length -= size_t(n);
    }
}

std::string rtrim(std::string s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

std::string find_on_path(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    for (;;) {
        std::size_t end = dirs.find(':', start);
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            return name;
        start = end + 1;
    }
}

} // namespace

bool PtySession::Impl::pump(std::chrono::milliseconds timeout)
{
    if (master < 0) {
        // Hung up: only the program's end is left to see.
        idle();
        return false;
    }
    pollfd p{master, POLLIN, 0};
    int r = ::poll(&p, 1, int(timeout.count()));
    if (r <= 0) {
        reap_if_done();
        return false;
    }
    char buffer[4096];
    ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) {
        // EIO: every slave side is closed; the program is gone or going.
        if (n == 0 || errno != EINTR)
            idle();
        return false;
    }
    output.append(buffer, size_t(n));
    vterm_input_write(vt, buffer, size_t(n));
    return true;
}

void PtySession::Impl::reap_if_done()
{
    if (status || pid < 0)
        return;
    int raw = 0;
    pid_t r = ::waitpid(pid, &raw, WNOHANG);
    if (r == pid) {
        if (WIFEXITED(raw))
            status = WEXITSTATUS(raw);
        else if (WIFSIGNALED(raw))
            status = 128 + WTERMSIG(raw);
    }
}

void PtySession::Impl::idle()
{
    reap_if_done();
    if (!status) {
        struct timespec ts{0, 5'000'000};
        nanosleep(&ts, nullptr);
    }
}

PtySession::PtySession(const SessionOptions& options) : m_impl(new Impl)
{
    m_impl->vt = vterm_new(options.rows, options.columns);
    vterm_set_utf8(m_impl->vt, 1);
    vterm_output_set_callback(m_impl->vt, vterm_output, m_impl);
    m_impl->screen = vterm_obtain_screen(m_impl->vt);
    vterm_screen_reset(m_impl->screen, 1);

    std::vector<std::string> env_strings;
    for (const auto& [name, value] : options.env)
        env_strings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& s : env_strings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    if (options.argv.empty())
        throw std::invalid_argument("PtySession needs a program");
    std::vector<std::string> args;
    // A checking tool such as valgrind runs each of our programs.
    const char* wrapper = std::getenv("DAXI_TEST_WRAPPER");
    if (wrapper && options.argv[0].rfind(DAXI_BUILD_ROOT, 0) == 0) {
        std::string word;
        for (const char* p = wrapper;; ++p) {
            if (*p == ' ' || *p == '\0') {
                if (!word.empty())
                    args.push_back(word);
                word.clear();
                if (*p == '\0')
                    break;
            } else {
                word += *p;
            }
        }
    }
    if (!args.empty() && args[0].find('/') == std::string::npos)
        args[0] = find_on_path(args[0]);
    args.insert(args.end(), options.argv.begin(), options.argv.end());
    std::vector<char*> argv;
    for (auto& s : args)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    winsize size{};
    size.ws_row = (unsigned short)options.rows;
    size.ws_col = (unsigned short)options.columns;
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0)
        throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
    if (pid == 0) {
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0)
            _exit(126);
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGQUIT, SIG_DFL);
        ::signal(SIGPIPE, SIG_DFL);
        ::execve(argv[0], argv.data(), envp.data());
        const char message[] = "pty session: cannot start the program\r\n";
        [[maybe_unused]] ssize_t ignored = ::write(2, message, sizeof message - 1);
        _exit(127);
    }
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    m_impl->master = master;
    m_impl->pid = pid;
}

PtySession::~PtySession()
{
    if (m_impl->pid > 0 && !m_impl->status) {
        ::kill(-m_impl->pid, SIGHUP);
        ::kill(m_impl->pid, SIGHUP);
        if (m_impl->master >= 0) {
            ::close(m_impl->master);
            m_impl->master = -1;
        }
        const auto deadline = Clock::now() + 2s;
        while (!m_impl->status && Clock::now() < deadline) {
            m_impl->reap_if_done();
            if (!m_impl->status) {
                struct timespec ts{0, 10'000'000};
                nanosleep(&ts, nullptr);
            }
        }
        if (!m_impl->status) {
            ::kill(-m_impl->pid, SIGKILL);
            ::kill(m_impl->pid, SIGKILL);
            int raw = 0;
            ::waitpid(m_impl->pid, &raw, 0);
        }
    }
    if (m_impl->master >= 0)
        ::close(m_impl->master);
    vterm_free(m_impl->vt);
    delete m_impl;
}

void PtySession::send(std::string_view bytes)
{
    while (!bytes.empty() && m_impl->master >= 0) {
        ssize_t n = ::write(m_impl->master, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            m_impl->pump(10ms);
            continue;
        }
        if (n <= 0)
            return;
        bytes.remove_prefix(size_t(n));
    }
}

void PtySession::send_key(Key key, KeyForm form, int modifier)
{
    send(key_bytes(key, form, modifier));
}

bool PtySession::wait_quiet(std::chrono::milliseconds quiet, std::chrono::milliseconds bound)
{
    quiet = scaled(quiet);
    bound = scaled(bound);
    const auto deadline = Clock::now() + bound;
    auto last = Clock::now();
    while (Clock::now() < deadline) {
        if (m_impl->pump(10ms))
            last = Clock::now();
        else if (Clock::now() - last >= quiet)
            return true;
    }
    return false;
}

bool PtySession::wait_until(const std::function<bool()>& predicate, std::chrono::milliseconds bound)
{
    bound = scaled(bound);
    const auto deadline = Clock::now() + bound;
    for (;;) {
        if (predicate())
            return true;
        if (Clock::now() >= deadline)
            return false;
        m_impl->pump(20ms);
    }
}

bool PtySession::wait_for_text(std::string_view text, std::chrono::milliseconds bound)
{
    return wait_until([&] { return screen_text().find(text) != std::string::npos; }, bound);
}

std::string PtySession::text_at(int column, int row, int length) const
{
    std::string out;
    int rows = 0, cols = 0;
    vterm_get_size(m_impl->vt, &rows, &cols);
    for (int c = column; c < column + length && c <= cols; ++c) {
        if (row < 1 || row > rows || c < 1)
            break;
        VTermScreenCell cell{};
        vterm_screen_get_cell(m_impl->screen, VTermPos{row - 1, c - 1}, &cell);
        if (cell.chars[0] == 0) {
            out += ' ';
            continue;
        }
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
            append_utf8(out, cell.chars[i]);
        if (cell.width > 1)
            ++c;
    }
    return out;
}

std::string PtySession::row_text(int row) const
{
    int rows = 0, cols = 0;
    vterm_get_size(m_impl->vt, &rows, &cols);
    return rtrim(text_at(1, row, cols));
}

std::string PtySession::screen_text() const
{
    int rows = 0, cols = 0;
    vterm_get_size(m_impl->vt, &rows, &cols);
    std::string out;
    for (int r = 1; r <= rows; ++r)
        out += row_text(r) + "\n";
    return out;
}

int PtySession::rows() const
{
    int rows = 0, cols = 0;
    vterm_get_size(m_impl->vt, &rows, &cols);
    return rows;
}

std::pair<int, int> PtySession::cursor() const
{
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(m_impl->vt), &pos);
    return {pos.col + 1, pos.row + 1};
}

const std::string& PtySession::raw_output() const { return m_impl->output; }

std::optional<int> PtySession::quit_with_f4(std::chrono::milliseconds bound)
{
    send_key(Key::f4);
    return wait_exit(bound);
}

std::optional<int> PtySession::wait_exit(std::chrono::milliseconds bound)
{
    bound = scaled(bound);
    const auto deadline = Clock::now() + bound;
    while (!m_impl->status && Clock::now() < deadline) {
        m_impl->pump(10ms);
        m_impl->reap_if_done();
    }
    // What the program wrote last is still in the pty: take it in.
    if (m_impl->status)
        while (m_impl->pump(20ms)) {
        }
    return m_impl->status;
}

int PtySession::pid() const { return m_impl->pid; }
int PtySession::master_fd() const { return m_impl->master; }

void PtySession::hang_up()
{
    if (m_impl->master >= 0)
        ::close(m_impl->master);
    m_impl->master = -1;
}

void PtySession::resize(int columns, int rows)
{
    winsize size{};
    size.ws_row = (unsigned short)rows;
    size.ws_col = (unsigned short)columns;
    ::ioctl(m_impl->master, TIOCSWINSZ, &size);
    int old_rows = 0, old_columns = 0;
    vterm_get_size(m_impl->vt, &old_rows, &old_columns);
    if (rows < old_rows) {
        // libvterm 0.1 reads past its buffers after dropping rows that hold
        // text while the cursor is above them; a real terminal loses those
        // rows anyway, so blank them first and put the cursor back.
        VTermPos cursor{};
        vterm_state_get_cursorpos(vterm_obtain_state(m_impl->vt), &cursor);
        const std::string blank = "\033[" + std::to_string(rows + 1) + ";1H\033[J\033["
                                  + std::to_string(cursor.row + 1) + ";" + std::to_string(cursor.col + 1) + "H";
        vterm_input_write(m_impl->vt, blank.data(), blank.size());
    }
    vterm_set_size(m_impl->vt, rows, columns);
}

} // namespace daxi::test
