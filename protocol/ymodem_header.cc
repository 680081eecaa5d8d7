#include "ymodem_header.hh"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "block_frame.hh"

namespace daxi::protocol::ymodem {

namespace {

void append_number(std::string& out, std::uint64_t value, unsigned base)
{
    char digits[24];
    std::size_t count = 0;
    do {
        digits[count++] = char('0' + value % base);
        value /= base;
    } while (value != 0);
    while (count > 0)
        out.push_back(digits[--count]);
}

// One number of the fields, with the blanks before it; nothing when what
// stands there is not one or does not fit.
std::optional<std::uint64_t> read_number(Bytes data, std::size_t& at, unsigned base)
{
    while (at < data.size() && data[at] == ' ')
        ++at;
    std::size_t begun = at;
    std::uint64_t value = 0;
    bool fits = true;
    while (at < data.size() && data[at] >= '0' && data[at] < '0' + base) {
        unsigned digit = data[at] - '0';
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / base)
            fits = false;
        value = value * base + digit;
        ++at;
    }
    if (at == begun || !fits)
        return std::nullopt;
    // A number must end at a blank, a NUL or the block's end.
    if (at < data.size() && data[at] != ' ' && data[at] != 0)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::vector<unsigned char>> encode_header(const FileInfo& file)
{
    std::string fields;
    std::string name = file.name.substr(0, file.name.find('\0'));
    if (file.length) {
        append_number(fields, *file.length, 10);
        if (file.modified || file.mode) {
            fields.push_back(' ');
            append_number(fields, std::uint64_t(std::max<std::int64_t>(file.modified.value_or(0), 0)), 8);
        }
        if (file.mode) {
            fields.push_back(' ');
            append_number(fields, *file.mode, 8);
        }
    }
    std::size_t used = name.size() + 1 + fields.size();
    if (name.empty() || used > block::large_block)
        return std::nullopt;
    std::vector<unsigned char> data(used <= block::small_block ? block::small_block : block::large_block, 0);
    std::copy(name.begin(), name.end(), data.begin());
    std::copy(fields.begin(), fields.end(), data.begin() + std::ptrdiff_t(name.size() + 1));
    return data;
}

std::vector<unsigned char> end_of_batch() { return std::vector<unsigned char>(block::small_block, 0); }

std::variant<FileInfo, EndOfBatch, NotAHeader> decode_header(Bytes data)
{
    if (data.empty() || data[0] == 0)
        return EndOfBatch{};
    auto nul = std::find(data.begin(), data.end(), 0);
    FileInfo file;
    file.name.assign(data.begin(), nul);
    // A sender cuts a name too long for the block: what fits is the name,
    // checked as any other, and no length follows it.
    if (nul == data.end())
        return file;
    std::size_t at = std::size_t(nul - data.begin()) + 1;
    file.length = read_number(data, at, 10);
    if (!file.length)
        return file;
    if (auto modified = read_number(data, at, 8);
        modified && *modified <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        file.modified = std::int64_t(*modified);
    else
        return file;
    if (auto mode = read_number(data, at, 8); mode && *mode <= std::numeric_limits<std::uint32_t>::max())
        file.mode = std::uint32_t(*mode);
    else
        return file;
    read_number(data, at, 8);  // the serial number, which nothing here uses
    if (auto left = read_number(data, at, 10))
        file.files_left = left;
    else
        return file;
    if (auto left = read_number(data, at, 10))
        file.bytes_left = left;
    return file;
}

} // namespace daxi::protocol::ymodem
