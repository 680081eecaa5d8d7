// Any bytes as daxi.dat. The reader must take exactly the words a simple
// model of the file finds, never a value over setting_limit, leave the fields
// it does not reach as they were, and read back whatever it wrote.
#include "fuzz_check.hh"
#include "settings.hh"
#include "temp_dir.hh"
#include "test_files.hh"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A file the reader reads; removed, with its directory, when the run ends.
class ScratchFile {
public:
    const std::string& path() const { return m_path; }

    // Throws, and so aborts the run, when the bytes cannot all be written.
    void write(std::string_view bytes) const { daxi::test::write_file(m_path, bytes); }

private:
    daxi::test::TempDir m_dir;
    std::string m_path = m_dir / daxi::settings_file_name;
};

// Up to this size the model below is the whole contract; past it the reader
// may stop early (it bounds what a huge file costs), so only the general
// rules are checked.
constexpr std::size_t modelled_size = 64 * 1024;

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

struct Expected {
    std::vector<std::string> values;   // the fields taken, in order
    bool too_long = false;
};

// CR bytes are dropped, 0x1A ends the file, words are runs of non-blanks,
// five at most; a word over the limit stops the reading before it.
Expected model(std::string_view bytes)
{
    bytes = bytes.substr(0, bytes.find('\x1A'));
    std::vector<std::string> words;
    std::string word;
    for (char c : bytes) {
        if (c == '\r')
            continue;
        if (!is_blank(c)) {
            word.push_back(c);
            continue;
        }
        if (!word.empty())
            words.push_back(std::move(word));
        word.clear();
        if (words.size() == 5)
            break;
    }
    if (!word.empty() && words.size() < 5)
        words.push_back(std::move(word));

    Expected expected;
    for (std::string& w : words) {
        if (w.size() > daxi::setting_limit) {
            expected.too_long = true;
            break;
        }
        expected.values.push_back(std::move(w));
    }
    return expected;
}

std::array<std::string, 5> fields(const daxi::Settings& s)
{
    return {s.dl_path, s.ul_path, s.speed, s.com_port, s.xfer_program};
}

// Values a read must not touch where it does not reach; one of them as long
// as a value may be.
daxi::Settings earlier()
{
    return {"earlier-dl", "earlier-ul", "9600", std::string(daxi::setting_limit, 'p'), "x"};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const ScratchFile file;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    file.write(bytes);

    daxi::Settings settings = earlier();
    daxi::SettingsRead read = daxi::read_settings(file.path(), settings);
    FUZZ_CHECK(read.opened, "a plain file opens");
    FUZZ_CHECK(read.values_taken >= 0 && read.values_taken <= 5, "values_taken is 0 to 5");

    auto got = fields(settings);
    auto before = fields(earlier());
    auto taken = static_cast<std::size_t>(read.values_taken);
    for (std::size_t i = 0; i < got.size(); ++i) {
        FUZZ_CHECK(got[i].size() <= daxi::setting_limit, "no value over setting_limit");
        if (i >= taken) {
            FUZZ_CHECK(got[i] == before[i], "a field not reached keeps its value");
            continue;
        }
        FUZZ_CHECK(!got[i].empty(), "a value taken is a word");
        for (char c : got[i])
            FUZZ_CHECK(!is_blank(c) && c != '\x1A', "a value holds no blank, CR or 0x1A");
    }

    if (size <= modelled_size) {
        Expected expected = model(bytes);
        FUZZ_CHECK(expected.values.size() == taken, "as many values as the model takes");
        for (std::size_t i = 0; i < taken; ++i)
            FUZZ_CHECK(got[i] == expected.values[i], "each value as the model takes it");
        FUZZ_CHECK(read.too_long == expected.too_long, "too_long as the model says");
    }

    // Whatever was read, written out again, reads back the same.
    file.write(daxi::format_settings(settings));
    daxi::Settings again{"a", "b", "c", "d", "e"};
    daxi::SettingsRead reread = daxi::read_settings(file.path(), again);
    FUZZ_CHECK(reread.opened && reread.values_taken == 5 && !reread.too_long, "a written file reads whole");
    FUZZ_CHECK(fields(again) == got, "a written file reads back the same values");
    return 0;
}
