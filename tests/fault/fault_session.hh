// What the fault tests share: an environment that preloads the fault
// library into one program and the log of what it injected.
#pragma once

#include "pty_mode.hh"
#include "pty_session.hh"
#include "temp_dir.hh"
#include "test_files.hh"
#include "work_dir.hh"

#include <map>
#include <string>
#include <vector>

namespace daxi::test {

#ifdef DAXI_FAULT_COMMAND
// The interpreter linked dynamically, so that the library reaches it.
inline std::string faultable_command() { return DAXI_FAULT_COMMAND; }
#endif

// env plus the fault library for processes named program, failing by
// rules (DAXI_FAULT's grammar), each failure logged to log_path.
std::map<std::string, std::string> with_fault(std::map<std::string, std::string> env,
                                              const std::string& program,
                                              const std::string& rules,
                                              const std::string& log_path);

// A session of argv in dir with the fault library awake in program only;
// the log is dir/fault.log.
SessionOptions fault_options(const std::vector<std::string>& argv, const std::string& dir,
                             const std::string& program, const std::string& rules,
                             std::map<std::string, std::string> env = default_env());
inline std::string fault_log(const std::string& dir) { return dir + "/fault.log"; }

// The log's lines ("PROGRAM CALL N ERROR"); none when nothing was injected.
std::vector<std::string> injected(const std::string& log_path);

bool file_exists(const std::string& path);

} // namespace daxi::test
