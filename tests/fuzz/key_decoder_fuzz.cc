// Any byte stream from the terminal, in any split into reads, through the
// key decoder and its table, and whole through the key reader. Every byte
// ends up in exactly one key, no key is longer than the decoder's bound, a
// sequence that arrived whole is one key, nothing waits on a decided
// sequence, and the reader gives each extended key as 0 and then its scan
// code, also when input ends right after it.
//
// Input: one byte of shape (bits 0-1: extra table rows, as terminfo adds
// them in front of the built-in ones; bits 2-4: chunk lengths that follow),
// each extra row as a length byte, its bytes and a scan code, then the chunk
// lengths (each 1-256, used in turn), then the stream itself.
#include "fuzz_check.hh"
#include "key_decoder.hh"
#include "key_reader.hh"
#include "key_table.hh"
#include "terminal_mode.hh"

#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

using namespace daxi;

namespace {

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : m_rest(reinterpret_cast<const char*>(data), size) {}

    std::optional<unsigned char> byte()
    {
        if (m_rest.empty())
            return std::nullopt;
        auto b = static_cast<unsigned char>(m_rest[0]);
        m_rest.remove_prefix(1);
        return b;
    }
    std::string_view bytes(std::size_t n)
    {
        std::string_view taken = m_rest.substr(0, n);
        m_rest.remove_prefix(taken.size());
        return taken;
    }
    std::string_view rest() const { return m_rest; }

private:
    std::string_view m_rest;
};

struct Case {
    KeyTable table;
    bool extra_rows = false;
    std::vector<std::size_t> chunk_lengths;
    std::string stream;
};

Case read_case(const KeyTable& builtin, const std::uint8_t* data, std::size_t size)
{
    Input input(data, size);
    Case c;
    unsigned shape = input.byte().value_or(0);
    for (unsigned row = 0; row < (shape & 3); ++row) {
        std::size_t length = input.byte().value_or(0) % 8 + 1;
        std::string bytes(input.bytes(length));
        int scan_code = input.byte().value_or(0);
        c.table.push_back({bytes, extended_key(scan_code == 0 ? 1 : scan_code)});
        c.extra_rows = true;
    }
    for (unsigned i = 0; i < ((shape >> 2) & 7); ++i)
        c.chunk_lengths.push_back(std::size_t(input.byte().value_or(0)) + 1);
    c.table.insert(c.table.end(), builtin.begin(), builtin.end());
    c.stream = std::string(input.rest());
    return c;
}

bool is_parameter(unsigned char b) { return b >= 0x30 && b <= 0x3f; }
bool is_intermediate(unsigned char b) { return b >= 0x20 && b <= 0x2f && b != '$'; }
bool is_final(unsigned char b) { return (b >= 0x40 && b <= 0x7e) || b == '$'; }

// The length of the CSI or SS3 sequence `bytes` starts with, when it is one
// and is complete; 0 otherwise. The Linux console's CSI [ X is left out:
// its '[' would be a final byte here.
std::size_t whole_sequence_length(std::string_view bytes)
{
    if (bytes.size() < 3 || bytes[0] != '\x1b' || (bytes[1] != '[' && bytes[1] != 'O'))
        return 0;
    if (bytes[1] == '[' && bytes[2] == '[')
        return 0;
    bool csi = bytes[1] == '[';
    std::size_t i = 2;
    while (i < bytes.size() && is_parameter(static_cast<unsigned char>(bytes[i])))
        ++i;
    while (csi && i < bytes.size() && is_intermediate(static_cast<unsigned char>(bytes[i])))
        ++i;
    if (i < bytes.size() && is_final(static_cast<unsigned char>(bytes[i])))
        return i + 1;
    return 0;
}

void check_key(const KeyCode& key)
{
    if (key.extended)
        FUZZ_CHECK(key.code >= 1 && key.code <= 255, "a scan code is 1 to 255");
    else {
        FUZZ_CHECK(key.code != 0, "an ordinary key never reads as 0, the extended keys' lead");
        FUZZ_CHECK(key.code <= 0x10ffff && (key.code < 0xd800 || key.code > 0xdfff),
                   "an ordinary key is a byte or a Unicode character");
    }
}

// The reader's decisions, with time made explicit: the bytes of a chunk
// arrive together, and after each chunk the wait for more runs out.
class SplitDecoder {
public:
    SplitDecoder(const Case& c) : m_case(c) {}

    std::vector<KeyCode> run()
    {
        std::size_t at = 0;
        std::size_t turn = 0;
        while (at < m_case.stream.size()) {
            std::size_t length = m_case.chunk_lengths.empty()
                ? m_case.stream.size()
                : m_case.chunk_lengths[turn++ % m_case.chunk_lengths.size()];
            m_chunk_end = std::min(m_case.stream.size(), at + length);
            for (; at < m_chunk_end; ++at) {
                m_buffer += m_case.stream[at];
                drain(true);
            }
            drain(false);
            FUZZ_CHECK(m_buffer.empty(), "nothing is left waiting once the wait has run out");
        }
        FUZZ_CHECK(m_consumed == m_case.stream.size(), "every byte is in exactly one key");
        return m_keys;
    }

private:
    void drain(bool more_may_follow)
    {
        while (!m_buffer.empty()) {
            Decoded d = decode_key(m_buffer, m_case.table, more_may_follow);
            FUZZ_CHECK(d.status != DecodeStatus::no_match, "bytes always decode to something");
            if (d.status == DecodeStatus::partial) {
                FUZZ_CHECK(more_may_follow, "undecided only while more may come");
                FUZZ_CHECK(m_buffer.size() < longest_key_sequence, "no wait on a sequence past the bound");
                return;
            }
            FUZZ_CHECK(d.length >= 1 && d.length <= m_buffer.size(), "a key is some of the bytes there");
            FUZZ_CHECK(d.length <= longest_key_sequence, "no key longer than the bound");
            check_key(d.key);
            if (!m_case.extra_rows) {
                // The rest of this chunk, from where the key starts.
                std::string_view arrived(m_case.stream);
                std::size_t start = m_consumed;
                std::size_t whole = whole_sequence_length(arrived.substr(start, m_chunk_end - start));
                if (whole > 0 && whole <= longest_key_sequence)
                    FUZZ_CHECK(d.length == whole, "a sequence that arrived whole is one key");
            }
            m_keys.push_back(d.key);
            m_consumed += d.length;
            m_buffer.erase(0, d.length);
        }
    }

    const Case& m_case;
    std::string m_buffer;
    std::size_t m_consumed = 0;
    std::size_t m_chunk_end = 0;
    std::vector<KeyCode> m_keys;
};

// The codes the reader must give for these keys.
std::vector<int> codes_of(const std::vector<KeyCode>& keys)
{
    std::vector<int> codes;
    for (const KeyCode& key : keys) {
        if (key.extended)
            codes.push_back(0);
        codes.push_back(key.code);
    }
    return codes;
}

// The whole stream through the real reader: written into a pipe that is then
// closed, so every byte is there in time and the end comes after the last.
void check_reader(const Case& c, const std::vector<int>& expected)
{
    // A pipe holds this much without a reader.
    if (c.stream.size() > 60000)
        return;
    int fds[2];
    FUZZ_CHECK(::pipe2(fds, O_CLOEXEC) == 0, "a pipe");
    std::size_t done = 0;
    while (done < c.stream.size()) {
        ssize_t wrote = ::write(fds[1], c.stream.data() + done, c.stream.size() - done);
        FUZZ_CHECK(wrote > 0, "the pipe takes the stream");
        done += std::size_t(wrote);
    }
    ::close(fds[1]);
    {
        TerminalMode mode(fds[0]);
        KeyReader reader(fds[0], mode, c.table);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            std::optional<int> code = reader.read_key();
            FUZZ_CHECK(code.has_value(), "a key for every key sent, the scan code after a 0 too");
            FUZZ_CHECK(*code == expected[i], "the reader gives what the decoder decided");
        }
        FUZZ_CHECK(!reader.read_key().has_value(), "no key after the last");
        FUZZ_CHECK(!reader.read_key().has_value(), "an ended input stays ended");
    }
    ::close(fds[0]);
}

// Every row of the table, arriving whole, is its own key: no row hides
// another behind a different key.
void check_table(const KeyTable& table)
{
    for (const KeySequence& row : table) {
        Decoded d = decode_key(row.bytes, table, false);
        FUZZ_CHECK(d.status == DecodeStatus::complete && d.length == row.bytes.size(), "a row is one key");
        FUZZ_CHECK(d.key == row.key, "a row decodes to its own key");
        check_key(row.key);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const KeyTable builtin = [] {
        KeyTable table = builtin_key_sequences();
        check_table(table);
        return table;
    }();
    Case c = read_case(builtin, data, size);
    std::vector<KeyCode> keys = SplitDecoder(c).run();
    if (!c.chunk_lengths.empty())
        keys = SplitDecoder(Case{c.table, c.extra_rows, {}, c.stream}).run();
    check_reader(c, codes_of(keys));
    return 0;
}
