// Progress wording.
#include "progress_format.hh"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace daxi::transfer {

std::string format_rate(double bytes_per_second)
{
    char text[32];
    // Each unit below 1024 of it as printed, so that rates side by side
    // read alike: 2.1 MiB/s, never 2193.0 KiB/s.
    if (bytes_per_second < 1023.5)
        std::snprintf(text, sizeof text, "%.0f B/s", bytes_per_second);
    else if (bytes_per_second < 1023.95 * 1024)
        std::snprintf(text, sizeof text, "%.1f KiB/s", bytes_per_second / 1024);
    else
        std::snprintf(text, sizeof text, "%.1f MiB/s", bytes_per_second / (1024 * 1024));
    return text;
}

std::string format_duration(double seconds)
{
    long total = std::lround(std::max(0.0, seconds));
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

std::string format_seconds(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", std::max(0.0, seconds));
    return text;
}

std::string plural_files(size_t count) { return count == 1 ? "1 file" : std::to_string(count) + " files"; }

std::string progress_bar(int width, double fraction, const std::string& full, const std::string& empty)
{
    fraction = std::clamp(fraction, 0.0, 1.0);
    int filled = int(std::floor(fraction * width + 1e-9));
    std::string bar;
    for (int i = 0; i < width; ++i)
        bar += i < filled ? full : empty;
    return bar;
}

std::optional<int> percent(const Progress& progress)
{
    if (!progress.total || *progress.total <= 0)
        return std::nullopt;
    return int(std::clamp(progress.done * 100 / *progress.total, 0LL, 100LL));
}

std::optional<double> seconds_left(const Progress& progress)
{
    if (!progress.total || progress.rate <= 0)
        return std::nullopt;
    return double(std::max(0LL, *progress.total - progress.done)) / progress.rate;
}

} // namespace daxi::transfer
