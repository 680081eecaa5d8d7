// Runs files through a fuzz target's entry point without libFuzzer: each
// argument is a file or a directory of files. A failed check aborts, so a
// corpus entry that once crashed fails the test run again if it comes back.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fs = std::filesystem;

namespace {

bool replay_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot be read\n", path.c_str());
        return false;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Named first, so that a failed check or a crash shows which entry it was.
    std::fprintf(stderr, "replaying %s\n", path.c_str());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE-OR-DIRECTORY...\n", argv[0]);
        return 2;
    }
    std::size_t replayed = 0;
    bool all_read = true;
    for (int i = 1; i < argc; ++i) {
        std::error_code error;
        if (!fs::is_directory(argv[i], error)) {
            all_read = replay_file(argv[i]) && all_read;
            ++replayed;
            continue;
        }
        // Sorted, so that a failure names the same entry on every machine.
        std::vector<fs::path> entries;
        for (const auto& entry : fs::directory_iterator(argv[i], error))
            if (entry.is_regular_file())
                entries.push_back(entry.path());
        if (error) {
            std::fprintf(stderr, "%s: %s\n", argv[i], error.message().c_str());
            all_read = false;
        }
        std::sort(entries.begin(), entries.end());
        for (const fs::path& entry : entries) {
            all_read = replay_file(entry) && all_read;
            ++replayed;
        }
    }
    std::printf("%zu inputs replayed\n", replayed);
    if (replayed == 0) {
        std::fprintf(stderr, "no inputs found\n");
        return 1;
    }
    return all_read ? 0 : 1;
}
