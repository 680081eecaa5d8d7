// A program that holds a line open and locked, and hands it to a child it
// starts, as a terminal hands its line to the transfer program:
//   line_parent PORT PROGRAM [ARGS...]
// After the child it lists the lock files of $DAXI_LOCK_DIR with the pid each
// holds, so a test can see that the lock stayed the parent's alone.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "inherited_line.hh"
#include "open_line.hh"

namespace {

void list_locks()
{
    const char* folder = std::getenv("DAXI_LOCK_DIR");
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder ? folder : "/var/lock", error)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("LCK..", 0) != 0)
            continue;
        long pid = 0;
        std::ifstream(entry.path()) >> pid;
        std::printf("line_parent: %s held by %ld\r\n", name.c_str(), pid);
    }
}

} // namespace

int main(int argc, char** argv)
{
    using namespace daxi::line;
    if (argc < 3) {
        std::fprintf(stderr, "usage: line_parent PORT PROGRAM [ARGS...]\n");
        return 2;
    }
    auto resolved = resolve_port(argv[1], process_environment);
    const auto* target = std::get_if<PortTarget>(&resolved);
    std::string message, note;
    auto line = target ? open_line(*target, {}, message, note) : nullptr;
    if (!line) {
        std::fprintf(stderr, "line_parent: %s\n", target ? message.c_str() : "no such port");
        return 2;
    }
    LineHandoff handoff = hand_off(*line, argv[1]);
    std::fflush(stdout);
    pid_t child = ::fork();
    if (child == 0) {
        if (!keep_open_across_exec(handoff.fd))
            ::_exit(126);
        for (auto& entry : handoff.environment)
            ::putenv(entry.data());
        ::execv(argv[2], argv + 2);
        ::_exit(127);
    }
    int status = 0;
    while (child > 0 && ::waitpid(child, &status, 0) < 0) {
    }
    list_locks();
    std::fflush(stdout);
    return child > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}
