// A small program on the platform layer for the terminal tests: each
// argument is one step, done in order, and what a read got is written to
// the screen.
//   clear            clear the screen
//   move:C,R         move the cursor to column C, row R
//   text:T           write T ("\n" and "\r" as escapes)
//   key              read a key, write <code> or <none>
//   keys:N           read N keys the same way
//   line:L           read a line of at most L characters into a field that
//                    holds "old", write {line:FIELD}, {ended:FIELD} or
//                    {too_long:FIELD}
//   run:LINE         run a command line, write (run=RESULT)
//   end:S            end the program with status S
#include "console.hh"

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string unescape(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            out += text[i];
        }
    }
    return out;
}

const char* result_name(daxi::LineResult result)
{
    switch (result) {
    case daxi::LineResult::line: return "line";
    case daxi::LineResult::ended: return "ended";
    case daxi::LineResult::too_long: return "too_long";
    case daxi::LineResult::failed: return "failed";
    }
    return "?";
}

void read_and_show_key(daxi::Console& console)
{
    const std::optional<int> key = console.read_key();
    std::string shown = "<";
    shown += key ? std::to_string(*key) : "none";
    shown += ">";
    console.write_text(shown);
}

} // namespace

int main(int argc, char** argv)
{
    daxi::Console console(argv[0]);
    std::string field = "old";
    for (int i = 1; i < argc; ++i) {
        const std::string_view step(argv[i]);
        const auto colon = step.find(':');
        const std::string_view name = step.substr(0, colon);
        const std::string value(colon == std::string_view::npos ? std::string_view() : step.substr(colon + 1));
        if (name == "clear") {
            console.clear_screen();
        } else if (name == "move") {
            const auto comma = value.find(',');
            console.move_cursor(std::atoi(value.c_str()), std::atoi(value.c_str() + comma + 1));
        } else if (name == "text") {
            console.write_text(unescape(value));
        } else if (name == "key") {
            read_and_show_key(console);
        } else if (name == "keys") {
            for (int n = std::atoi(value.c_str()); n > 0; --n)
                read_and_show_key(console);
        } else if (name == "line") {
            const daxi::LineResult result = console.read_line(field, std::strtoul(value.c_str(), nullptr, 10));
            std::string shown = "{";
            shown.append(result_name(result)).append(":").append(field).append("}");
            console.write_text(shown);
        } else if (name == "run") {
            std::string shown = "(run=";
            shown.append(std::to_string(console.run_command(value))).append(")");
            console.write_text(shown);
        } else if (name == "end") {
            console.end_program(std::atoi(value.c_str()));
        }
    }
    return 0;
}
