// A daxi run for end-to-end tests: a fresh work directory with the real
// companions and daxi.dat, the real interpreter behind a recorder of every
// command line, and a recording transfer program installed as dsz.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pty_mode.hh"
#include "pty_session.hh"
#include "work_dir.hh"

namespace daxi::test {

class MenuSession {
public:
    MenuSession();
    ~MenuSession();
    MenuSession(const MenuSession&) = delete;
    MenuSession& operator=(const MenuSession&) = delete;

    const std::filesystem::path& work_dir() const { return m_dir.path(); }
    void write_file(const std::string& name, std::string_view bytes) const;
    void write_settings(std::string_view bytes) const { write_file("daxi.dat", bytes); }
    void remove_settings() const;
    // Puts a program under a companion's file name (for example a silent daxim).
    void install_companion(const std::string& file_name, const std::filesystem::path& program) const;

    // Starts daxi in the work directory. Without the recorder, COMSPEC is
    // left unset so daxi picks the bundled interpreter itself.
    void start(bool record_lines = true);
    // Starts argv (a shell line around daxi, say) in the same environment.
    void start_command(const std::vector<std::string>& argv, bool record_lines = true);

    PtySession& pty() { return *m_pty; }

    std::vector<RecordedLine> lines() const;
    std::vector<std::string> line_texts() const;
    std::vector<std::vector<std::string>> transfers() const;   // argv of each transfer run
    // What each transfer run was handed of DAXI_SPEED, DIRRX and
    // DAXI_RETURNS_TO_MENU: NAME=value, or NAME alone when unset.
    std::vector<std::vector<std::string>> transfer_variables() const;
    // Sets a variable for daxi, before start.
    void set_variable(const std::string& name, const std::string& value) { m_variables[name] = value; }
    int menu_paints() const;                                   // how many times "daxim" ran

    // Until daxi waits for a key at the menu after `paints` paintings: the
    // last line run was daxim, the cursor is parked at column 5 row 20 and
    // the terminal is in its key-read mode.
    bool wait_for_menu(int paints);
    // Until the terminal is in key-read mode and the last line run is `line`.
    bool wait_for_key_read_after(const std::string& line);
    // Until an upload prompt ("Filename: ", the first or a re-prompt) has
    // the cursor right after it, below below_row, and a line is awaited;
    // the prompt's row.
    std::optional<int> wait_for_name_prompt(int below_row = 0);
    bool wait_for_lines(std::size_t count);

    // How often text appears in everything daxi wrote.
    std::size_t output_count(std::string_view text) const;
    std::string daxi_path() const;

private:
    std::map<std::string, std::string> environment(bool record_lines) const;

    WorkDir m_dir;
    std::map<std::string, std::string> m_variables;
    std::unique_ptr<PtySession> m_pty;
};

} // namespace daxi::test
