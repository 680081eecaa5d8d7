// One rule for a name that is taken, wherever a transfer needs a fresh one.
#include <gtest/gtest.h>

#include "transfer_files.hh"

namespace daxi::transfer {
namespace {

TEST(FreshName, NumberGoesBeforeAFilesExtension)
{
    struct Case {
        const char* name;
        int n;
        bool is_folder;
        const char* expected;
    };
    // Only the last dot starts an extension, a leading dot starts none, and a folder's name has
    // none, so its number goes at the end. With n at 1 the name stays as it is.
    const Case cases[] = {
        {"a.bin", 1, false, "a.bin"},
        {"a.bin", 2, false, "a-2.bin"},
        {"a.bin", 10, false, "a-10.bin"},
        {"archive.tar.gz", 3, false, "archive.tar-3.gz"},
        {"README", 2, false, "README-2"},
        {".profile", 2, false, ".profile-2"},
        {"photos.2024", 2, true, "photos.2024-2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(numbered_name(c.name, c.n, c.is_folder), c.expected) << c.name << " " << c.n;
}

// A fresh name never passes the file system's limit on a name.
TEST(FreshName, FitsTheLimitAndKeepsWholeCharacters)
{
    const std::string long_stem(251, 'a');
    struct Case {
        std::string name;
        int n;
        bool is_folder;
        std::string fresh;
    };
    // Room for the number comes out of the stem: 255 bytes less the six of -2.bin leave 249, less
    // the ten of -10000.bin 245. In the third row the two-byte character goes whole. In the last
    // the stem is a single letter, so the extension gives up a byte instead: 1 + 2 + 1 + 251 is
    // 255.
    const Case cases[] = {
        {long_stem + ".bin", 2, false, long_stem.substr(0, 249) + "-2.bin"},
        {long_stem + ".bin", 10000, false, long_stem.substr(0, 245) + "-10000.bin"},
        {std::string(253, 'a') + "\xC3\xA9", 2, true, std::string(253, 'a') + "-2"},
        {"x." + std::string(252, 'e'), 2, false, "x-2." + std::string(251, 'e')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 40) + " " + std::to_string(c.n));
        std::string fresh = numbered_name(c.name, c.n, c.is_folder);
        EXPECT_EQ(fresh, c.fresh);
        EXPECT_LE(fresh.size(), 255u);
    }
}

} // namespace
} // namespace daxi::transfer
