/*
 * Creates a uniquely named directory and, on destruction, restores the owner's rights before
 * deleting the tree.
 */
#include "temp_dir.hh"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <stdlib.h>

namespace daxi::test {

namespace fs = std::filesystem;

TempDir::TempDir(fs::perms mode)
{
    std::string pattern = (fs::temp_directory_path() / "daxi-test-XXXXXX").string();
    // mkdtemp overwrites the six X in place, so pattern must be writable and holds the real name
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
    m_path = fs::canonical(pattern);
    if (mode != fs::perms::owner_all)
        fs::permissions(m_path, mode);
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // A folder is given its rights back before the walk goes into it.
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ignored);
    // is_directory follows links, so without the is_symlink test a link would change the rights of
    // a folder outside the tree.
    for (auto entry = fs::recursive_directory_iterator(m_path, ignored); entry != fs::recursive_directory_iterator();
         entry.increment(ignored))
        if (entry->is_directory(ignored) && !entry->is_symlink(ignored))
            fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(m_path, ignored);
}

} // namespace daxi::test
