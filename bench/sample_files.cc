#include "sample_files.hh"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

namespace daxi::bench {

std::string random_bytes(std::size_t size, unsigned seed)
{
    std::mt19937_64 generator(seed);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
        auto word = generator();
        for (std::size_t k = 0; k < 8 && i + k < size; ++k)
            bytes[i + k] = char(word >> (8 * k));
    }
    return bytes;
}

std::string paced_line_bytes(std::size_t size)
{
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = char(random());
    return bytes;
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b)
{
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    if (!x || !y)
        return false;
    return std::equal(std::istreambuf_iterator<char>(x), {}, std::istreambuf_iterator<char>(y), {});
}

} // namespace daxi::bench
