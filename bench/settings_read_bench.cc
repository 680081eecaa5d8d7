// What reading the settings file costs, for the file as written and for
// files that are huge or never end their white space: time per read and
// bytes taken from the file.
#include "settings.hh"
#include "temp_dir.hh"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

long long bytes_read_so_far()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

void measure(const char* what, const std::string& path)
{
    constexpr int rounds = 2000;
    daxi::Settings settings;
    long long before = bytes_read_so_far();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        daxi::read_settings(path, settings);
    auto elapsed = std::chrono::steady_clock::now() - start;
    long long after = bytes_read_so_far();
    double micros = std::chrono::duration<double, std::micro>(elapsed).count() / rounds;
    std::printf("%-44s %8.2f us/read %10lld bytes/read\n", what, micros,
                before < 0 ? -1 : (after - before) / rounds);
}

} // namespace

int main()
{
    const daxi::test::TempDir temp;
    const fs::path& dir = temp.path();
    const std::string example = "C:\\DL\\\r\n\rC:\\UL\\\r\n\r300\r\n\r1\r\n\rdsz";

    std::ofstream(dir / "example", std::ios::binary) << example;

    // Four GiB, nearly all of it a hole that reads as zero bytes.
    {
        std::ofstream(dir / "huge", std::ios::binary) << example << ' ';
        int fd = ::open((dir / "huge").c_str(), O_WRONLY);
        if (fd < 0 || ::ftruncate(fd, 4LL << 30) != 0)
            return 1;
        ::close(fd);
    }
    std::ofstream(dir / "blanks", std::ios::binary) << std::string(16 << 20, ' ') << example;
    std::ofstream(dir / "long-word", std::ios::binary) << std::string(16 << 20, 'x');

    measure("the 31-byte example", (dir / "example").string());
    measure("example, then a 4 GiB hole", (dir / "huge").string());
    measure("16 MiB of blanks, then the example", (dir / "blanks").string());
    measure("one 16 MiB word", (dir / "long-word").string());
    return 0;
}
