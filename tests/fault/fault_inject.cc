// A preload library for tests: makes chosen system calls fail in a chosen
// program, so that a test can show what the program does when the disk is
// full, a process cannot be made, or the terminal refuses a mode.
//
//   LD_PRELOAD=.../libdaxi_fault.so
//   DAXI_FAULT=RULE[,RULE...]        what fails (grammar in fault_rules.hh)
//   DAXI_FAULT_PROGRAM=NAME          only in processes of this name (the base
//                                    name of argv[0]); unset: in every process
//   DAXI_FAULT_LOG=FILE              one line per injected failure:
//                                    "PROGRAM CALL N ERROR"
//
// A rule CALL[@TEXT|#FD]:N[+]:ERROR fails the N-th matching call of CALL in
// the process (N+: the N-th and every later one) with errno ERROR:
//   write@daxi.dat:1:ENOSPC   first write to a file whose path held daxi.dat
//   rename@daxi.dat:1:EIO     first rename with daxi.dat in either name
//   read#0:2+:EIO             second and later reads of standard input
//   fork:1:EAGAIN             first child process
//   write#1:1:short           first write to standard output does half
// "short" (read and write only) does the call with half the bytes instead.
//
// The groups and the entry points they cover:
//   open      open open64 openat openat64 __open_2 __open64_2 __openat_2 __openat64_2
//   read      read __read_chk          write  write
//   fsync     fsync fdatasync          rename rename renameat renameat2
//   close     close (the descriptor is released all the same, as on Linux)
//   fork      fork vfork (run as fork) posix_spawn posix_spawnp
//   exec      execve execv execvp execvpe, and the exec inside posix_spawn(p)
//   tcsetattr tcsetattr
// @TEXT on a descriptor call means the descriptor came from an open (seen
// here) of a path holding TEXT; calls libc makes inside itself (fopen,
// system) are not seen. Counts are per process image: a child after fork
// goes on from its parent's counts, an exec starts afresh.
//
// The environment is passed on untouched, so the library loads into every
// child; DAXI_FAULT_PROGRAM is what keeps it asleep where it is not meant.
// A DAXI_FAULT that is not a plan by the grammar ends the chosen program
// at start with status 125 and a message, so a mistyped test cannot pass
// by injecting nothing.
#include "fault_rules.hh"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <termios.h>
#include <unistd.h>

using namespace daxi::fault;

namespace {

constexpr int tracked_descriptors = 4096;

struct RealCalls {
    int (*openat)(int, const char*, int, ...);
    ssize_t (*read)(int, void*, size_t);
    ssize_t (*write)(int, const void*, size_t);
    int (*fsync)(int);
    int (*fdatasync)(int);
    int (*renameat2)(int, const char*, int, const char*, unsigned);
    int (*renameat)(int, const char*, int, const char*);
    int (*close)(int);
    pid_t (*fork)();
    int (*posix_spawn)(pid_t*, const char*, const posix_spawn_file_actions_t*,
                       const posix_spawnattr_t*, char* const[], char* const[]);
    int (*posix_spawnp)(pid_t*, const char*, const posix_spawn_file_actions_t*,
                        const posix_spawnattr_t*, char* const[], char* const[]);
    int (*execve)(const char*, char* const[], char* const[]);
    int (*execvpe)(const char*, char* const[], char* const[]);
    int (*tcsetattr)(int, int, const termios*);
};

// Plain storage, zero before any constructor runs: an intercepted call can
// come from another library's start-up before ours.
RealCalls real;
Plan plan;
std::atomic<unsigned long> seen[max_rules];
// Bit r: the descriptor came from an open whose path held rule r's text.
std::atomic<std::uint8_t> opened_with_text[tracked_descriptors];
bool active = false;
char log_path[1024];
std::atomic<int> readiness{0};   // 0 not yet, 1 getting ready, 2 ready

template <typename F>
void resolve(F& slot, const char* name)
{
    slot = reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

void resolve_all()
{
    resolve(real.openat, "openat");
    resolve(real.read, "read");
    resolve(real.write, "write");
    resolve(real.fsync, "fsync");
    resolve(real.fdatasync, "fdatasync");
    resolve(real.renameat2, "renameat2");
    resolve(real.renameat, "renameat");
    resolve(real.close, "close");
    resolve(real.fork, "fork");
    resolve(real.posix_spawn, "posix_spawn");
    resolve(real.posix_spawnp, "posix_spawnp");
    resolve(real.execve, "execve");
    resolve(real.execvpe, "execvpe");
    resolve(real.tcsetattr, "tcsetattr");
}

void say(const char* text)
{
    if (real.write != nullptr)
        [[maybe_unused]] ssize_t ignored = real.write(2, text, std::strlen(text));
}

void get_ready()
{
    int expected = 0;
    if (!readiness.compare_exchange_strong(expected, 1)) {
        // Another path is getting ready (a call made by dlsym itself):
        // only the real functions are wanted then.
        if (expected == 1 && real.write == nullptr)
            resolve_all();
        return;
    }
    resolve_all();
    const char* wanted = std::getenv("DAXI_FAULT_PROGRAM");
    if (wanted == nullptr || std::strcmp(wanted, program_invocation_short_name) == 0) {
        const char* log = std::getenv("DAXI_FAULT_LOG");
        if (log != nullptr && std::strlen(log) < sizeof log_path)
            std::strcpy(log_path, log);
        if (!parse_plan(std::getenv("DAXI_FAULT"), plan)) {
            say("DAXI_FAULT: ");
            say(plan.problem);
            say("\n");
            ::_exit(125);
        }
        active = plan.size > 0;
    }
    readiness.store(2);
}

bool ready()
{
    if (readiness.load() != 2)
        get_ready();
    return readiness.load() == 2;
}

__attribute__((constructor)) void start() { ready(); }

void append_number(char*& out, unsigned long n)
{
    char digits[24];
    int length = 0;
    do {
        digits[length++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    while (length > 0)
        *out++ = digits[--length];
}

void append_text(char*& out, const char* text, std::size_t room)
{
    std::size_t length = ::strnlen(text, room);
    std::memcpy(out, text, length);
    out += length;
}

// One line to the log; the real calls, so nothing here is counted.
void log_failure(const Rule& rule, unsigned long n)
{
    if (log_path[0] == '\0')
        return;
    char line[160];
    char* out = line;
    append_text(out, program_invocation_short_name, 64);
    *out++ = ' ';
    append_text(out, call_name(rule.call), 16);
    *out++ = ' ';
    append_number(out, n);
    *out++ = ' ';
    append_text(out, rule.error_name, sizeof rule.error_name);
    *out++ = '\n';
    int fd = real.openat(AT_FDCWD, log_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    [[maybe_unused]] ssize_t ignored = real.write(fd, line, static_cast<std::size_t>(out - line));
    real.close(fd);
}

// The rule that makes this call fail, or nullptr. Every rule the call falls
// under counts it, whichever fires.
template <typename Matches>
const Rule* firing(Matches&& matches)
{
    if (!ready() || !active)
        return nullptr;
    const Rule* fired = nullptr;
    for (std::size_t r = 0; r < plan.size; ++r) {
        if (!matches(plan.rules[r], r))
            continue;
        unsigned long n = seen[r].fetch_add(1) + 1;
        if (fired == nullptr && fails_at(plan.rules[r], n)) {
            fired = &plan.rules[r];
            log_failure(*fired, n);
        }
    }
    return fired;
}

const Rule* firing_on_paths(Call call, const char* first, const char* second = nullptr)
{
    return firing([&](const Rule& rule, std::size_t) {
        return matches_path(rule, call, first) || (second != nullptr && matches_path(rule, call, second));
    });
}

const Rule* firing_on_descriptor(Call call, int fd)
{
    std::uint8_t marks = fd >= 0 && fd < tracked_descriptors ? opened_with_text[fd].load() : 0;
    return firing([&](const Rule& rule, std::size_t r) {
        return matches_descriptor(rule, call, fd, (marks >> r) & 1U);
    });
}

void forget_descriptor(int fd)
{
    if (fd >= 0 && fd < tracked_descriptors)
        opened_with_text[fd].store(0);
}

void note_descriptor(int fd, const char* path)
{
    if (fd < 0 || fd >= tracked_descriptors || !active)
        return;
    std::uint8_t marks = 0;
    for (std::size_t r = 0; r < plan.size; ++r) {
        const Rule& rule = plan.rules[r];
        if (takes_descriptor(rule.call) && rule.text[0] != '\0' && path != nullptr
            && std::strstr(path, rule.text) != nullptr)
            marks = static_cast<std::uint8_t>(marks | (1U << r));
    }
    opened_with_text[fd].store(marks);
}

int fail_with(const Rule& rule)
{
    errno = rule.error;
    return -1;
}

int open_at(int dir, const char* path, int flags, mode_t mode)
{
    if (const Rule* rule = firing_on_paths(Call::open, path))
        return fail_with(*rule);
    int fd = real.openat(dir, path, flags, mode);
    if (fd >= 0)
        note_descriptor(fd, path);
    return fd;
}

// The mode an open passes only when it may create a file.
mode_t mode_argument(int flags, va_list args)
{
    const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    return creates ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

// A rule firing on a read or a write fails it (true, errno set) or, when
// it is "short", halves what it moves.
bool io_fails(Call call, int fd, size_t& size)
{
    const Rule* rule = firing_on_descriptor(call, fd);
    if (rule == nullptr)
        return false;
    if (!rule->short_io) {
        fail_with(*rule);
        return true;
    }
    size = size > 1 ? size / 2 : size;
    return false;
}

ssize_t read_from(int fd, void* buffer, size_t size)
{
    if (io_fails(Call::read, fd, size))
        return -1;
    return real.read(fd, buffer, size);
}

int rename_at(int old_dir, const char* old_path, int new_dir, const char* new_path, unsigned flags)
{
    if (const Rule* rule = firing_on_paths(Call::rename, old_path, new_path))
        return fail_with(*rule);
    if (flags == 0)
        return real.renameat(old_dir, old_path, new_dir, new_path);
    return real.renameat2(old_dir, old_path, new_dir, new_path, flags);
}

pid_t start_child()
{
    if (const Rule* rule = firing_on_paths(Call::fork, ""))
        return fail_with(*rule);
    return real.fork();
}

// The fork and the exec inside posix_spawn(p) are libc's own; the error of
// either that fails is the result, 0 when neither does.
int spawn_error(const char* file)
{
    if (const Rule* rule = firing_on_paths(Call::fork, ""))
        return rule->error;
    if (const Rule* rule = firing_on_paths(Call::exec, file))
        return rule->error;
    return 0;
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    return open_at(AT_FDCWD, path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    return open_at(dir, path, flags, mode);
}

int __open_2(const char* path, int flags) { return open_at(AT_FDCWD, path, flags, 0); }
int __openat_2(int dir, const char* path, int flags) { return open_at(dir, path, flags, 0); }

// The large-file names do what the plain ones do: one function, two names.
int open64(const char* path, int flags, ...) __attribute__((alias("open")));
int openat64(int dir, const char* path, int flags, ...) __attribute__((alias("openat")));
int __open64_2(const char* path, int flags) __attribute__((alias("__open_2")));
int __openat64_2(int dir, const char* path, int flags) __attribute__((alias("__openat_2")));

ssize_t read(int fd, void* buffer, size_t size) { return read_from(fd, buffer, size); }

ssize_t __read_chk(int fd, void* buffer, size_t size, size_t buffer_size)
{
    if (size > buffer_size)
        ::abort();
    return read_from(fd, buffer, size);
}

ssize_t write(int fd, const void* buffer, size_t size)
{
    if (io_fails(Call::write, fd, size))
        return -1;
    return real.write(fd, buffer, size);
}

int fsync(int fd)
{
    if (const Rule* rule = firing_on_descriptor(Call::fsync, fd))
        return fail_with(*rule);
    return real.fsync(fd);
}

int fdatasync(int fd)
{
    if (const Rule* rule = firing_on_descriptor(Call::fsync, fd))
        return fail_with(*rule);
    return real.fdatasync(fd);
}

int rename(const char* old_path, const char* new_path) noexcept
{
    return rename_at(AT_FDCWD, old_path, AT_FDCWD, new_path, 0);
}

int renameat(int old_dir, const char* old_path, int new_dir, const char* new_path) noexcept
{
    return rename_at(old_dir, old_path, new_dir, new_path, 0);
}

int renameat2(int old_dir, const char* old_path, int new_dir, const char* new_path,
              unsigned flags) noexcept
{
    return rename_at(old_dir, old_path, new_dir, new_path, flags);
}

int close(int fd)
{
    const Rule* rule = firing_on_descriptor(Call::close, fd);
    forget_descriptor(fd);
    int result = real.close(fd);
    if (rule != nullptr)
        return fail_with(*rule);
    return result;
}

pid_t fork() noexcept { return start_child(); }

// A wrapper cannot return into a vfork child's borrowed stack; a fork
// is what every correct vfork caller may get.
pid_t vfork() noexcept { return start_child(); }

int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attributes, char* const argv[], char* const envp[])
{
    if (int error = spawn_error(path))
        return error;
    return real.posix_spawn(pid, path, actions, attributes, argv, envp);
}

int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                 const posix_spawnattr_t* attributes, char* const argv[], char* const envp[])
{
    if (int error = spawn_error(file))
        return error;
    return real.posix_spawnp(pid, file, actions, attributes, argv, envp);
}

int execve(const char* path, char* const argv[], char* const envp[]) noexcept
{
    if (const Rule* rule = firing_on_paths(Call::exec, path))
        return fail_with(*rule);
    return real.execve(path, argv, envp);
}

int execv(const char* path, char* const argv[]) noexcept
{
    if (const Rule* rule = firing_on_paths(Call::exec, path))
        return fail_with(*rule);
    return real.execve(path, argv, environ);
}

int execvp(const char* file, char* const argv[]) noexcept
{
    if (const Rule* rule = firing_on_paths(Call::exec, file))
        return fail_with(*rule);
    return real.execvpe(file, argv, environ);
}

int execvpe(const char* file, char* const argv[], char* const envp[]) noexcept
{
    if (const Rule* rule = firing_on_paths(Call::exec, file))
        return fail_with(*rule);
    return real.execvpe(file, argv, envp);
}

int tcsetattr(int fd, int action, const termios* mode) noexcept
{
    if (const Rule* rule = firing_on_descriptor(Call::tcsetattr, fd))
        return fail_with(*rule);
    return real.tcsetattr(fd, action, mode);
}

} // extern "C"
