// The data the transfer benchmarks send, the same bytes from run to run, and
// the check that a copy arrived whole.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace daxi::bench {

// size bytes of a 64-bit Mersenne twister seeded with seed, each draw's bytes
// low first: the files of the transfers at memory speed.
std::string random_bytes(std::size_t size, unsigned seed);
// size bytes of a 32-bit Mersenne twister seeded with 7, a draw a byte: the
// files of the paced-line runs.
std::string paced_line_bytes(std::size_t size);

// Whether both files hold the same bytes (false when one is missing).
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

} // namespace daxi::bench
