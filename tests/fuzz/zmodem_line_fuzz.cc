// Any bytes as ZMODEM traffic on the line, read by both watches: what they
// learn does not depend on how the bytes were split into reads, a name stays
// within its bound, a position is never below -1, and every name the
// display would show is free of control characters.
#include "display_text.hh"
#include "fuzz_check.hh"
#include "zmodem_sender_watch.hh"
#include "zmodem_watch.hh"

#include <cstdint>
#include <string_view>

using namespace daxi::transfer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The first byte chooses the size of the reads; it is traffic too.
    std::size_t piece = size ? 1 + data[0] % 97 : 1;

    ZmodemSenderWatch sender_whole, sender_pieces;
    ZmodemWatch receiver_whole, receiver_pieces;
    sender_whole.feed(bytes);
    receiver_whole.feed(bytes);
    for (std::size_t at = 0; at < size; at += piece) {
        sender_pieces.feed(bytes.substr(at, piece));
        receiver_pieces.feed(bytes.substr(at, piece));
        FUZZ_CHECK(sender_pieces.position() >= -1, "a position is -1 or more");
    }
    FUZZ_CHECK(sender_whole.files() == sender_pieces.files(), "the files do not depend on the reads");
    FUZZ_CHECK(sender_whole.position() == sender_pieces.position(), "the position does not depend on the reads");
    FUZZ_CHECK(receiver_whole.file_starts() == receiver_pieces.file_starts(), "the starts do not depend on the reads");
    for (const auto& file : sender_whole.files()) {
        FUZZ_CHECK(file.name.size() <= 4096, "a name is bounded");
        FUZZ_CHECK(!file.size || *file.size >= 0, "a size is not negative");
        for (unsigned char c : daxi::displayable(file.name, true))
            FUZZ_CHECK(c >= 0x20 && c != 0x7f, "a shown name has no control characters");
        for (unsigned char c : daxi::displayable(file.name, false))
            FUZZ_CHECK(c >= 0x20 && (c < 0x7f || c > 0x9f), "a name shown a byte a character has no controls");
    }
    for (long long start : receiver_whole.file_starts())
        FUZZ_CHECK(start >= ZmodemWatch::skipped, "a start is an offset or skipped");
    return 0;
}
