// Words and bars for the progress display and the summary.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace daxi::transfer {

struct Progress {
    std::string file;
    long long done = 0;
    std::optional<long long> total;
    double seconds = 0;   // since the transfer began
    double rate = 0;      // bytes per second
};

std::string format_rate(double bytes_per_second);   // "12.3 KiB/s"
std::string format_duration(double seconds);        // "0:07", "1:02:03"
std::string format_seconds(double seconds);         // "1.2 s"
std::string plural_files(size_t count);             // "1 file", "3 files"
// A bar of width cells, filled by fraction (0..1), from full and empty cells.
std::string progress_bar(int width, double fraction, const std::string& full, const std::string& empty);
// Percent done, when the total is known.
std::optional<int> percent(const Progress& progress);
// Seconds left at the current rate, when it can be told.
std::optional<double> seconds_left(const Progress& progress);

} // namespace daxi::transfer
