// daxiset's five questions as a test waits for them: each prompt where the
// program writes it, and the wait until one is asked.
#pragma once

#include "pty_session.hh"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace daxi::test {

struct Prompt {
    int column;
    int row;
    std::string text;
};

// In the order asked: column 2 of rows 3 to 7.
extern const Prompt prompts[5];

// Until question `index` (from 0) is asked: its prompt in place and the
// cursor just after it. A failure names the question and shows the screen.
::testing::AssertionResult asked(PtySession& session, std::size_t index);

} // namespace daxi::test
