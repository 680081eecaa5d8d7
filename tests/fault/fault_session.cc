// Helpers for the fault tests.
#include "fault_session.hh"

#include <cstdlib>
#include <sys/stat.h>

namespace daxi::test {

std::map<std::string, std::string> with_fault(std::map<std::string, std::string> env,
                                              const std::string& program,
                                              const std::string& rules,
                                              const std::string& log_path)
{
    env["LD_PRELOAD"] = DAXI_FAULT_LIBRARY;
    env["DAXI_FAULT"] = rules;
    env["DAXI_FAULT_PROGRAM"] = program;
    env["DAXI_FAULT_LOG"] = log_path;
    // A sanitized program wants its runtime first among the libraries; the
    // fault library only passes calls on, so the order does not matter.
    std::string asan = "verify_asan_link_order=0";
    if (const char* outer = std::getenv("ASAN_OPTIONS"); outer != nullptr && *outer != '\0')
        asan = std::string(outer) + ":" + asan;
    env["ASAN_OPTIONS"] = asan;
    return env;
}

SessionOptions fault_options(const std::vector<std::string>& argv, const std::string& dir,
                             const std::string& program, const std::string& rules,
                             std::map<std::string, std::string> env)
{
    SessionOptions options;
    options.argv = argv;
    options.cwd = dir;
    options.env = with_fault(std::move(env), program, rules, fault_log(dir));
    return options;
}

std::vector<std::string> injected(const std::string& log_path)
{
    return file_lines(log_path);
}

bool file_exists(const std::string& path)
{
    struct stat status{};
    return ::lstat(path.c_str(), &status) == 0;
}

} // namespace daxi::test
