// Runs one program in a pseudo-terminal and reads its screen through libvterm,
// the way a user at a terminal meets it. Every wait is bounded; the child is
// always reaped.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace daxi::test {

using namespace std::chrono_literals;

// Where the build put things: build/bin/NAME, build/libexec/daxi/NAME.
std::string build_path(std::string_view relative);
inline std::string bin_path(std::string_view name) { return build_path("bin/" + std::string(name)); }
inline std::string libexec_path(std::string_view name) { return build_path("libexec/daxi/" + std::string(name)); }

// A bound stretched by DAXI_TEST_TIME_SCALE (a whole number, default 1), for
// slow runs such as valgrind's. Every wait of the session applies it; tests
// that wait on their own (for a file, say) apply it too.
std::chrono::milliseconds scaled(std::chrono::milliseconds bound);

// True when the tests run under valgrind (DAXI_UNDER_VALGRIND), for the few
// cases whose outcome valgrind itself changes: it reports a failed exec in
// its own words, it handles job-control stops its own way, and it starts a
// spawned child as a copy of the program rather than as a vfork, so the spawn
// cannot hand back an error of the child's exec.
bool under_valgrind();

// The byte forms in which terminals send keys.
enum class KeyForm { xterm, linux_console, rxvt };

enum class Key {
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
    up, down, left, right, home, end, page_up, page_down, insert, del,
    enter, escape, backspace, tab,
};

// The bytes one key sends in a form; modifiers as xterm's m (2 Shift, 3 Alt,
// 5 Ctrl, ...; 1 is none).
std::string key_bytes(Key key, KeyForm form = KeyForm::xterm, int modifier = 1);
// Alt+c as terminals send it: ESC then the character.
std::string alt(char c);
// Ctrl+c for a letter: its control code.
std::string ctrl(char c);

// DAXI_TEST_WRAPPER, when set, is a command put in front of every program
// started (for example "valgrind -q --error-exitcode=99").
struct SessionOptions {
    std::vector<std::string> argv;            // argv[0] is the program path
    std::map<std::string, std::string> env;   // the whole environment (TERM included)
    std::string cwd;                          // working directory; empty: inherit
    int columns = 80;
    int rows = 25;
};

// A clean environment for a test: PATH, HOME, TERM=xterm, LANG=C.UTF-8.
std::map<std::string, std::string> default_env();

class PtySession {
public:
    explicit PtySession(const SessionOptions& options);
    ~PtySession();  // hangs up, kills what is left, reaps
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    void send(std::string_view bytes);
    void send_key(Key key, KeyForm form = KeyForm::xterm, int modifier = 1);

    // Reads output until none has come for `quiet`, at most `bound`.
    // False when the bound passed first.
    bool wait_quiet(std::chrono::milliseconds quiet = 150ms, std::chrono::milliseconds bound = 10s);
    // Reads output until the predicate holds on the screen, at most `bound`.
    bool wait_until(const std::function<bool()>& predicate, std::chrono::milliseconds bound = 10s);
    // Until text appears anywhere on the screen.
    bool wait_for_text(std::string_view text, std::chrono::milliseconds bound = 10s);

    // Screen text, columns and rows counted from 1; trailing blanks kept.
    std::string text_at(int column, int row, int length) const;
    std::string row_text(int row) const;      // the whole row, trailing blanks trimmed
    std::string screen_text() const;          // every row, one per line, trimmed
    std::pair<int, int> cursor() const;       // column, row from 1
    int rows() const;                         // the terminal's height now
    const std::string& raw_output() const;    // every byte the program wrote

    // Waits for the program to end; its exit status (128+n for signal n),
    // nullopt when the bound passed.
    std::optional<int> wait_exit(std::chrono::milliseconds bound = 10s);
    // F4, the menu's quit, then the wait for the program to end: its status.
    std::optional<int> quit_with_f4(std::chrono::milliseconds bound = 10s);
    int pid() const;
    int master_fd() const;   // -1 after hang_up()
    // The terminal goes away, as when the line or the connection drops: the
    // master side is closed and the program gets the hang-up. Nothing more
    // can be sent or read; wait_exit still tells how the program ended.
    void hang_up();
    void resize(int columns, int rows);

    struct Impl;

private:
    Impl* m_impl;
};

} // namespace daxi::test
