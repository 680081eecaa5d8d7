// Makes the calls its arguments name, one after the other, and prints what
// each gave ("write 5", "write ENOSPC"), so that the fault library can be
// checked against calls whose outcome is known. The report goes through
// stdio, whose own writes happen inside libc and are not intercepted.
//
//   open PATH | create PATH | openat PATH   (the descriptor later calls use)
//   open64 PATH | openat64 PATH
//   use FD                                  (a descriptor already open)
//   read | write TEXT | fsync | fdatasync | close
//   rename OLD NEW | renameat OLD NEW
//   fork | vfork | spawn | exec PATH | tcsetattr
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

void report(const char* op, long result)
{
    if (result < 0)
        std::printf("%s %s\n", op, strerrorname_np(errno));
    else
        std::printf("%s %ld\n", op, result);
    std::fflush(stdout);
}

long wait_child(pid_t pid)
{
    if (pid < 0)
        return -1;
    if (pid == 0)
        _exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return 0;
}

// Kept apart so that nothing of main's lives across the vfork.
__attribute__((noinline)) pid_t vfork_and_exit()
{
    pid_t pid = ::vfork();
    if (pid == 0)
        _exit(0);
    return pid;
}

} // namespace

int main(int argc, char** argv)
{
    int fd = -1;
    for (int i = 1; i < argc; ++i) {
        std::string op = argv[i];
        auto operand = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
        if (op == "open") {
            fd = ::open(operand(), O_RDONLY);
            report("open", fd < 0 ? -1 : 0);
        } else if (op == "create") {
            fd = ::open(operand(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            report("create", fd < 0 ? -1 : 0);
        } else if (op == "openat") {
            fd = ::openat(AT_FDCWD, operand(), O_RDONLY);
            report("openat", fd < 0 ? -1 : 0);
        } else if (op == "open64") {
            fd = ::open64(operand(), O_RDONLY);
            report("open64", fd < 0 ? -1 : 0);
        } else if (op == "openat64") {
            fd = ::openat64(AT_FDCWD, operand(), O_RDONLY);
            report("openat64", fd < 0 ? -1 : 0);
        } else if (op == "use") {
            fd = std::atoi(operand());
        } else if (op == "read") {
            char buffer[64];
            report("read", ::read(fd, buffer, sizeof buffer));
        } else if (op == "write") {
            const char* text = operand();
            report("write", ::write(fd, text, std::strlen(text)));
        } else if (op == "fsync") {
            report("fsync", ::fsync(fd));
        } else if (op == "fdatasync") {
            report("fdatasync", ::fdatasync(fd));
        } else if (op == "close") {
            report("close", ::close(fd));
        } else if (op == "rename" || op == "renameat") {
            const char* from = operand();
            const char* to = operand();
            report(op.c_str(), op == "rename" ? ::rename(from, to)
                                              : ::renameat(AT_FDCWD, from, AT_FDCWD, to));
        } else if (op == "fork") {
            report("fork", wait_child(::fork()));
        } else if (op == "vfork") {
            report("vfork", wait_child(vfork_and_exit()));
        } else if (op == "spawn") {
            pid_t pid = 0;
            char* child_argv[] = {const_cast<char*>("/bin/true"), nullptr};
            int error = ::posix_spawn(&pid, "/bin/true", nullptr, nullptr, child_argv, environ);
            errno = error;
            report("spawn", error != 0 ? -1 : wait_child(pid));
        } else if (op == "exec") {
            const char* path = operand();
            char* child_argv[] = {const_cast<char*>(path), const_cast<char*>("exec ran"), nullptr};
            ::execv(path, child_argv);
            report("exec", -1);
        } else if (op == "tcsetattr") {
            termios mode{};
            ::tcgetattr(0, &mode);
            report("tcsetattr", ::tcsetattr(0, TCSANOW, &mode));
        } else {
            std::printf("unknown %s\n", op.c_str());
            return 2;
        }
    }
    return 0;
}
