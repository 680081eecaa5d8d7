// Any bytes as a command line for the interpreter: the words it splits the
// line into, and the program its first word names, looked up in a scratch
// directory (and a PATH) holding runnable and unrunnable files of every
// kind the lookup tells apart. A lookup may only answer with a file that is
// there, runnable when found, and named by the word.
#include "fuzz_check.hh"
#include "program_lookup.hh"
#include "temp_dir.hh"
#include "words.hh"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace daxi::interpreter;

namespace {

bool is_separator(char c) { return c == ' ' || c == '\t'; }

bool ends_with_letters(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && same_letters(text.substr(text.size() - end.size()), end);
}

enum class EntryKind { runnable, not_runnable, folder, dangling_link };

struct Entry {
    const char* name;
    EntryKind kind;
};

// What the scratch directory holds.
constexpr Entry scratch_entries[] = {
    {"prog.com", EntryKind::runnable},      {"Prog.EXE", EntryKind::runnable},
    {"tool.bat", EntryKind::runnable},      {"Both.exe", EntryKind::runnable},
    {"mixed.CoM", EntryKind::runnable},     {"x.com.exe", EntryKind::runnable},
    {"data.com", EntryKind::not_runnable},  {"both.com", EntryKind::not_runnable},
    {"plain.exe", EntryKind::not_runnable}, {"noext", EntryKind::not_runnable},
    {"folder.com", EntryKind::folder},      {"dangling.bat", EntryKind::dangling_link},
    {"bin", EntryKind::folder},
};

// What its bin/, the only directory on PATH, holds.
constexpr Entry path_entries[] = {
    {"bin/onpath", EntryKind::runnable},
    {"bin/readonly", EntryKind::not_runnable},
};

constexpr std::string_view run_extensions[] = {".com", ".exe", ".bat"};

int extension_rank(std::string_view name)
{
    for (int rank = 0; rank < 3; ++rank)
        if (name.size() > run_extensions[rank].size() && ends_with_letters(name, run_extensions[rank]))
            return rank;
    return -1;
}

// The entry of the working directory DOS would run for name: the typed
// name when it has a run extension, else name.com, name.exe, name.bat in
// that order, in any letter case; nullptr when none can run.
const Entry* expected_in_directory(std::string_view name)
{
    const Entry* best = nullptr;
    int best_rank = 3;
    int typed = extension_rank(name);
    for (const Entry& entry : scratch_entries) {
        std::string_view entry_name = entry.name;
        int rank = extension_rank(entry_name);
        bool named = typed >= 0 ? same_letters(entry_name, name)
                                : rank >= 0 && entry_name.size() == name.size() + run_extensions[rank].size()
                                      && same_letters(entry_name.substr(0, name.size()), name);
        if (!named || entry.kind != EntryKind::runnable)
            continue;
        if (rank < best_rank || (rank == best_rank && entry_name < std::string_view(best->name))) {
            best = &entry;
            best_rank = rank;
        }
    }
    return best;
}

void make_file(const std::string& path, mode_t mode)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    FUZZ_CHECK(fd >= 0, "a scratch file is made");
    ::close(fd);
    FUZZ_CHECK(::chmod(path.c_str(), mode) == 0, "a scratch file gets its mode");
}

// The directory the lookups run in, made once; PATH names only its bin/.
// The process works in it only during a lookup, so that libFuzzer's own
// relative paths keep their meaning.
class ScratchDirectory {
public:
    ScratchDirectory()
    {
        m_outside = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        FUZZ_CHECK(m_outside >= 0, "the working directory opens");
        enter();
        for (const Entry& entry : scratch_entries)
            make(entry);
        for (const Entry& entry : path_entries)
            make(entry);
        ::setenv("PATH", (m_dir / "bin:").c_str(), 1);
        leave();
    }
    ~ScratchDirectory() { ::close(m_outside); }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    void enter() const { FUZZ_CHECK(::chdir(m_dir.path().c_str()) == 0, "into the scratch directory"); }
    void leave() const { FUZZ_CHECK(::fchdir(m_outside) == 0, "back to the working directory"); }

private:
    static void make(const Entry& entry)
    {
        switch (entry.kind) {
        case EntryKind::runnable: make_file(entry.name, 0755); break;
        case EntryKind::not_runnable: make_file(entry.name, 0644); break;
        case EntryKind::folder: FUZZ_CHECK(::mkdir(entry.name, 0755) == 0, "a scratch folder"); break;
        case EntryKind::dangling_link: FUZZ_CHECK(::symlink("nowhere", entry.name) == 0, "a scratch link"); break;
        }
    }

    daxi::test::TempDir m_dir;
    int m_outside = -1;
};

void check_words(std::string_view line, const std::vector<std::string>& words)
{
    std::string joined;
    for (const std::string& word : words) {
        FUZZ_CHECK(!word.empty(), "no empty word");
        for (char c : word)
            FUZZ_CHECK(!is_separator(c), "a word holds no blank or tab");
        joined += word;
    }
    std::string unseparated;
    std::size_t runs = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (is_separator(line[i]))
            continue;
        unseparated += line[i];
        if (i == 0 || is_separator(line[i - 1]))
            ++runs;
    }
    FUZZ_CHECK(joined == unseparated, "the words are the line without its blanks, in order");
    FUZZ_CHECK(words.size() == runs, "one word per run of non-blanks");
}

std::string_view last_component(std::string_view path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void check_lookup(std::string_view name, const Lookup& lookup)
{
    struct stat st {};
    switch (lookup.status) {
    case LookupStatus::not_found:
        FUZZ_CHECK(name.find('/') != std::string_view::npos || expected_in_directory(name) == nullptr,
                   "a runnable program here is found");
        return;
    case LookupStatus::not_executable:
        FUZZ_CHECK(!lookup.path.empty(), "a refusal names the file");
        FUZZ_CHECK(name.find('/') != std::string_view::npos || expected_in_directory(name) == nullptr,
                   "a runnable program here is found");
        return;
    case LookupStatus::found:
        break;
    }
    FUZZ_CHECK(::stat(lookup.path.c_str(), &st) == 0 && S_ISREG(st.st_mode), "what is found is a file");
    FUZZ_CHECK(::access(lookup.path.c_str(), X_OK) == 0, "what is found may be run");
    FUZZ_CHECK((lookup.kind == ProgramKind::batch) == ends_with_letters(lookup.path, ".bat"),
               "a batch file is one ending in .bat");
    if (name.find('/') != std::string_view::npos) {
        FUZZ_CHECK(lookup.path == name, "a path is taken as it stands");
        return;
    }
    const Entry* here = expected_in_directory(name);
    if (here != nullptr)
        FUZZ_CHECK(lookup.path == std::string("./") + here->name, "the working directory's program, in DOS order");
    else
        FUZZ_CHECK(!lookup.path.starts_with("./"), "nothing runnable here is found here");
    std::string_view found = last_component(lookup.path);
    bool named = same_letters(found, name);
    for (std::string_view extension : run_extensions)
        named = named || (found.size() == name.size() + extension.size()
                          && same_letters(found.substr(0, name.size()), name)
                          && ends_with_letters(found, extension));
    FUZZ_CHECK(named, "what is found is the name, or the name and a run extension");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const ScratchDirectory scratch;
    std::string_view line(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> words = split_words(line);
    check_words(line, words);
    if (words.empty())
        return 0;

    std::string_view name = without_drive(words[0]);
    FUZZ_CHECK(words[0].ends_with(name), "the drive comes off the front only");
    FUZZ_CHECK(name.size() == words[0].size() || name.size() + 2 == words[0].size(), "a drive is two characters");
    if (name.empty() || names_this_interpreter(name))
        return 0;
    // A name with a NUL cannot reach the system calls whole.
    if (name.find('\0') != std::string_view::npos)
        return 0;
    scratch.enter();
    Lookup lookup = find_program(name);
    check_lookup(name, lookup);
    scratch.leave();
    return 0;
}
