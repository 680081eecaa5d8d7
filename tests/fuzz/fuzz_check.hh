// The checks a fuzz target makes on what it fed in: a failed one prints what
// broke and aborts, which libFuzzer reports as a crash with the input saved
// and a replay run reports as a failed test.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, what)                                                        \
    do {                                                                                   \
        if (!(condition)) {                                                                \
            std::fprintf(stderr, "%s:%d: check failed: %s (%s)\n", __FILE__, __LINE__,     \
                         #condition, what);                                                \
            std::abort();                                                                  \
        }                                                                                  \
    } while (0)
