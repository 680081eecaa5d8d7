// The settings file: its exact bytes, reading it back word by word, and
// saving it whole.
#include "settings.hh"

#include "atomic_file.hh"
#include "descriptor.hh"
#include "fd_io.hh"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <sys/stat.h>

namespace daxi {
namespace {

constexpr std::string_view separator = "\r\n\r";
constexpr char end_of_file_byte = 0x1A;

// A written file is at most five values and four separators; this much
// room allows for hand-edited white space and still bounds what a huge file
// costs. Anything past it is taken as the end of the file.
constexpr std::size_t read_budget = 64 * 1024;

std::array<std::string*, 5> fields_of(Settings& settings)
{
    return {&settings.dl_path, &settings.ul_path, &settings.speed, &settings.com_port,
            &settings.xfer_program};
}

std::array<const std::string*, 5> fields_of(const Settings& settings)
{
    return {&settings.dl_path, &settings.ul_path, &settings.speed, &settings.com_port,
            &settings.xfer_program};
}

bool is_blank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Collects the words of the file into the fields, one byte at a time.
class WordReader {
public:
    explicit WordReader(Settings& settings) : m_fields(fields_of(settings)) {}

    // False once no more bytes are wanted.
    bool take(unsigned char c)
    {
        if (c == '\r')
            return true;    // dropped, as in text mode; it does not split a word
        if (is_blank(c)) {
            if (!m_word.empty())
                finish_word();
            return m_taken < m_fields.size();
        }
        if (m_word.size() == setting_limit) {
            m_too_long = true;
            return false;
        }
        m_word.push_back(static_cast<char>(c));
        return true;
    }

    // The file has ended: a word cut by the end is taken as far as it goes.
    SettingsRead finish()
    {
        if (!m_too_long && !m_word.empty() && m_taken < m_fields.size())
            finish_word();
        SettingsRead result;
        result.opened = true;
        result.values_taken = static_cast<int>(m_taken);
        result.too_long = m_too_long;
        return result;
    }

private:
    void finish_word()
    {
        *m_fields[m_taken++] = std::move(m_word);
        m_word.clear();
    }

    std::array<std::string*, 5> m_fields;
    std::size_t m_taken = 0;
    std::string m_word;
    bool m_too_long = false;
};

} // namespace

SettingsRead read_settings(const std::string& path, Settings& settings)
{
    // Non-blocking so that a pipe named like the file cannot hold the open.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0)
        return {};
    // Only a plain file is a settings file: a directory, a pipe or a device
    // counts as one that cannot be opened.
    struct stat status{};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};

    // Taken into a copy: a read error part way must not leave some fields
    // changed by a file that, as far as the caller hears, was not read.
    Settings taken = settings;
    WordReader words(taken);
    std::array<char, 4096> buffer;
    std::size_t budget = read_budget;
    while (budget > 0) {
        const long got = read_some(file.get(), buffer.data(), std::min(buffer.size(), budget));
        if (got < 0)
            return {};  // a disk error is no end of file: nothing was read
        if (got == 0)
            break;
        budget -= static_cast<std::size_t>(got);
        for (long i = 0; i < got; ++i) {
            const auto byte = static_cast<unsigned char>(buffer[i]);
            if (byte == end_of_file_byte || !words.take(byte)) {
                budget = 0;
                break;
            }
        }
    }
    SettingsRead result = words.finish();
    settings = std::move(taken);
    return result;
}

std::string format_settings(const Settings& settings)
{
    std::string bytes;
    auto fields = fields_of(settings);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            bytes += separator;
        bytes += *fields[i];
    }
    return bytes;
}

SettingsSave save_settings(const std::string& path, const Settings& settings)
{
    for (const std::string* field : fields_of(settings)) {
        if (field->size() > setting_limit)
            return {false, "a value is longer than " + std::to_string(setting_limit) + " characters"};
    }
    FileReplace replaced = replace_file(path, format_settings(settings));
    return {replaced.replaced, replaced.error};
}

} // namespace daxi
