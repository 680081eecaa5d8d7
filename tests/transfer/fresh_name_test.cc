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

} // namespace
} // namespace daxi::transfer
