// YMODEM's block 0: the file's name, a NUL, then its length in decimal and
// its modification time and mode in octal, separated by blanks; the rest of
// the block is NULs. A block 0 with an empty name ends the batch.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine.hh"

namespace daxi::protocol::ymodem {

// The data of block 0 for file (128 bytes when it fits, else 1024), or
// nothing when its name and fields do not fit in 1024 bytes.
std::optional<std::vector<unsigned char>> encode_header(const FileInfo& file);

// The data of the block 0 that ends a batch.
std::vector<unsigned char> end_of_batch();

struct EndOfBatch {};
struct NotAHeader {};

// Reads block 0's data: the file it offers, the end of the batch, or not a
// header at all (no NUL after the name). Fields that are missing or do not
// read as numbers are left out; the name is its bytes as they came.
std::variant<FileInfo, EndOfBatch, NotAHeader> decode_header(Bytes data);

} // namespace daxi::protocol::ymodem
