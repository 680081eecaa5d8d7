/*
 * Keeps the prompts' texts and places in a table and polls the terminal session until the screen
 * and the cursor both match one entry.
 */
#include "setup_form.hh"

namespace daxi::test {

const Prompt prompts[5] = {
    {2, 3, "Enter DL path : "},
    {2, 4, "Enter UL path : "},
    {2, 5, "Enter modem speed : "},
    {2, 6, "Enter com port : "},
    {2, 7, "Which, DSZ/GSZ : "},
};

::testing::AssertionResult asked(PtySession& session, std::size_t index)
{
    const Prompt& p = prompts[index];
    const int length = static_cast<int>(p.text.size());
    // The trailing blank counts: "Enter DL path : " is 16 characters from column 2, so the cursor
    // must stand at column 18 of row 3.
    const std::pair<int, int> after{p.column + length, p.row};
    const bool ok = session.wait_until(
        [&] { return session.text_at(p.column, p.row, length) == p.text && session.cursor() == after; });
    if (ok)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "question " << index + 1 << " not asked; screen:\n"
                                         << session.screen_text();
}

} // namespace daxi::test
