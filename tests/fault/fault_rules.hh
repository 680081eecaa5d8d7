// The rules of the fault-injection library: which call fails, on which
// path or descriptor, at which count, with which error. Parsed once from
// DAXI_FAULT into fixed storage, so that the library needs no allocation
// and can be consulted from a signal handler or a child after fork.
//
// Grammar (see fault_inject.cc for the environment it is read from):
//   plan  = rule { "," rule }
//   rule  = call [ "@" text | "#" fd ] ":" count [ "+" ] ":" error
//   call  = open | read | write | fsync | rename | close | fork | exec | tcsetattr
//   error = an errno name (ENOSPC, EIO, ...), a number, or "short"
#pragma once

#include <cstddef>

namespace daxi::fault {

// Each names a group of libc entry points; fault_inject.cc lists them.
enum class Call { open, read, write, fsync, rename, close, fork, exec, tcsetattr };

inline constexpr std::size_t max_rules = 8;
inline constexpr std::size_t max_text = 128;

struct Rule {
    Call call = Call::open;
    char text[max_text] = {};   // path substring; empty: any path
    int fd = -1;                // exact descriptor; -1: any
    unsigned long count = 0;    // the count-th matching call fails (from 1)
    bool onward = false;        // and every later one too
    bool short_io = false;      // read/write: do half the bytes instead of failing
    int error = 0;              // errno given back
    char error_name[16] = {};   // as written, for the log
};

struct Plan {
    Rule rules[max_rules];
    std::size_t size = 0;
    char problem[160] = {};     // why the text was refused, when parse failed
};

// False with plan.problem set when text is not a plan by the grammar above.
bool parse_plan(const char* text, Plan& plan);

// Whether a call with a path (open, rename's either name, exec; fork
// passes "") falls under the rule. Counting is the caller's.
bool matches_path(const Rule& rule, Call call, const char* path);

// Whether a call on a descriptor (read, write, fsync, close, tcsetattr)
// falls under the rule; opened_with_text: the descriptor came from an
// open whose path held the rule's text.
bool matches_descriptor(const Rule& rule, Call call, int fd, bool opened_with_text);

// Whether the call works on a descriptor rather than a path.
bool takes_descriptor(Call call);

// Whether the n-th matching call (from 1) is one that fails.
bool fails_at(const Rule& rule, unsigned long n);

const char* call_name(Call call);

} // namespace daxi::fault
