/*
 * Joins a far shell and a dsz talk session over one line, then types into that session and reads
 * its screen.
 */
#include "talk_fixture.hh"

#include <stdexcept>

namespace daxi::test {

Talk::Talk(std::vector<std::string> options, std::map<std::string, std::string> env)
{
    far.start_shell(far_folder);
    std::vector<std::string> words{"port", far.device(), "t"};
    words.insert(words.end(), options.begin(), options.end());
    DszRun run(words, env, here);
    run.columns = 100;
    session = start_dsz(run);
    if (!session->wait_for_text("talking on"))
        throw std::runtime_error("no talk: " + session->screen_text());
    // The prompt may have come before dsz opened the line: ask again.
    session->send("\r");
    if (!session->wait_for_text(far_prompt))
        throw std::runtime_error("no far prompt: " + session->screen_text());
}

bool Talk::run_far(const std::string& command, const std::string& shows)
{
    session->send(command + "\r");
    // The far shell's echo of the command can match too, so to wait for output pick text the
    // command lacks: `echo do''ne` prints `done`.
    return session->wait_for_text(shows);
}

int Talk::rows_with(const std::string& text) const
{
    int count = 0;
    // Rows count from 1, and a row holding the text twice adds one.
    for (int row = 1; row <= 25; ++row)
        count += session->row_text(row).find(text) != std::string::npos;
    return count;
}

} // namespace daxi::test
