// Stands in front of the real command interpreter in tests: appends the line
// it is handed, with where the companion programs are stored at that moment,
// to $DAXI_RECORD_LINES as "STORED<TAB>LINE", then becomes the interpreter
// named by $DAXI_REAL_COMSPEC with the same arguments.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool exists(const std::string& path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

// "daxim.com help.kvd author.kvd": each companion under every name it has.
std::string stored_companions()
{
    std::string stored;
    for (const char* name : {"daxim", "help", "author"}) {
        for (const char* extension : {".kvd", ".com"}) {
            const std::string file = std::string(name) + extension;
            if (!exists(file))
                continue;
            if (!stored.empty())
                stored += ' ';
            stored += file;
        }
    }
    return stored;
}

void record(const std::string& entry)
{
    const char* log = std::getenv("DAXI_RECORD_LINES");
    if (!log)
        return;
    const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // One write, so a reader never sees half an entry.
    if (::write(fd, entry.data(), entry.size()) < 0)
        std::perror("record_interpreter");
    ::close(fd);
}

} // namespace

int main(int argc, char** argv)
{
    std::string line;
    for (int i = 2; i < argc; ++i) {
        if (i > 2)
            line += ' ';
        line += argv[i];
    }
    if (argc < 2 || std::string(argv[1]) != "-c")
        line = "(not a -c call)";
    record(stored_companions() + "\t" + line + "\n");

    const char* real = std::getenv("DAXI_REAL_COMSPEC");
    if (!real) {
        std::fputs("record_interpreter: DAXI_REAL_COMSPEC is not set\n", stderr);
        return 127;
    }
    argv[0] = const_cast<char*>(real);
    ::execv(real, argv);
    std::perror(real);
    return 127;
}
