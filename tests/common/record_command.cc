// A stand-in interpreter for the tests: records how it was started (its
// arguments and whether SIGINT reaches it) in $RECORD_FILE, then writes a
// line to standard output.
#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const char* record = std::getenv("RECORD_FILE");
    if (record) {
        if (FILE* out = std::fopen(record, "w")) {
            std::fprintf(out, "argc=%d\n", argc);
            for (int i = 0; i < argc; ++i)
                std::fprintf(out, "argv[%d]=%s\n", i, argv[i]);
            struct sigaction interrupt{};
            sigaction(SIGINT, nullptr, &interrupt);
            std::fprintf(out, "sigint=%s\n", interrupt.sa_handler == SIG_IGN ? "ignored" : "default");
            std::fclose(out);
        }
    }
    std::printf("recorded\n");
    return 3;
}
