// A transfer program for tests: appends its arguments, tab-separated, one
// run a line, to $DAXI_RECORD_ARGV, and the variables the menu hands it,
// NAME=value (or NAME alone when unset), to $DAXI_RECORD_ARGV.env; then ends.
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool append(const std::string& path, const std::string& entry)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size());
    ::close(fd);
    return written;
}

std::string handed_variables()
{
    std::string entry;
    for (const char* name : {"DAXI_SPEED", "DIRRX", "DAXI_RETURNS_TO_MENU"}) {
        if (!entry.empty())
            entry += '\t';
        entry += name;
        if (const char* value = std::getenv(name))
            entry += std::string("=") + value;
    }
    return entry + "\n";
}

} // namespace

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
    return append(log, entry) && append(std::string(log) + ".env", handed_variables()) ? 0 : 2;
}
