// A fresh directory for one test, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace daxi::test {

class TempDir {
public:
    // $TMPDIR/daxi-test-XXXXXX, with mode (mkdtemp's 0700 unless told; 0755
    // opens it to the unprivileged user some tests run programs as). Throws
    // when it cannot be made.
    explicit TempDir(std::filesystem::perms mode = std::filesystem::perms::owner_all);
    // Gives back the rights a test may have taken from a folder in it, then
    // removes it all; a link is never followed.
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Canonical, so that it reads as a program there sees its working folder.
    const std::filesystem::path& path() const { return m_path; }
    std::string str() const { return m_path.string(); }
    std::string operator/(std::string_view name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

} // namespace daxi::test
