#include "scratch_dir.hh"

#include "test_files.hh"

namespace daxi::test {

namespace fs = std::filesystem;

fs::path ScratchDir::write(const std::string& relative, const std::string& content, fs::perms mode) const
{
    fs::path file = path() / relative;
    fs::create_directories(file.parent_path());
    write_file(file, content);
    fs::permissions(file, mode);
    return file;
}

fs::path ScratchDir::program(const std::string& relative, const std::string& tag) const
{
    return write(relative,
                 "#!/bin/sh\necho 'ran " + tag + "'\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n",
                 fs::perms(0755));
}

std::optional<std::string> ScratchDir::read(const std::string& relative) const
{
    return file_bytes(path() / relative);
}

bool ScratchDir::exists(const std::string& relative) const
{
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path() / relative, ignored));
}

SessionOptions interpreter_options(const std::string& dir, const std::vector<std::string>& arguments,
                                   const std::string& interpreter)
{
    std::vector<std::string> argv{interpreter};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Wide enough that a prompt holding the directory never wraps, whatever
    // TMPDIR is.
    return {argv, default_env(), dir, 400, 25};
}

Finished run_interpreter(const std::string& dir, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& env, const std::string& interpreter)
{
    SessionOptions options = interpreter_options(dir, arguments, interpreter);
    options.env = env;
    PtySession session(options);
    Finished finished;
    finished.status = session.wait_exit();
    finished.screen = session.screen_text();
    return finished;
}

} // namespace daxi::test
