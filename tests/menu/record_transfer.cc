// A transfer program for tests: appends its arguments, tab-separated, one
// run a line, to $DAXI_RECORD_ARGV, and ends at once.
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    std::string entry;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            entry += '\t';
        entry += argv[i];
    }
    entry += "\n";
    const char* log = std::getenv("DAXI_RECORD_ARGV");
    if (!log)
        return 2;
    const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return 2;
    const bool written = ::write(fd, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size());
    ::close(fd);
    return written ? 0 : 2;
}
