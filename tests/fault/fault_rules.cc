// Parsing DAXI_FAULT into rules, and deciding whether a call falls under one.
// No allocation and no libc call that could itself be intercepted.
#include "fault_rules.hh"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace daxi::fault {
namespace {

struct CallName {
    const char* name;
    Call call;
};

// The table is read both ways: parse_rule goes from spelling to Call, call_name from Call to
// spelling. A Call with no entry here could not be named in a rule and would come back as "?".
constexpr CallName call_names[] = {
    {"open", Call::open},   {"read", Call::read},   {"write", Call::write},
    {"fsync", Call::fsync}, {"rename", Call::rename}, {"close", Call::close},
    {"fork", Call::fork},   {"exec", Call::exec},   {"tcsetattr", Call::tcsetattr},
};

struct ErrorName {
    const char* name;
    int value;
};

// The errors a test means when it says the disk is full, the device is
// gone, a process cannot be made, and so on.
constexpr ErrorName error_names[] = {
    {"EPERM", EPERM},     {"ENOENT", ENOENT},   {"EINTR", EINTR},     {"EIO", EIO},
    {"ENXIO", ENXIO},     {"E2BIG", E2BIG},     {"ENOEXEC", ENOEXEC}, {"EBADF", EBADF},
    {"EAGAIN", EAGAIN},   {"ENOMEM", ENOMEM},   {"EACCES", EACCES},   {"EBUSY", EBUSY},
    {"EEXIST", EEXIST},   {"EXDEV", EXDEV},     {"ENODEV", ENODEV},   {"ENOTDIR", ENOTDIR},
    {"EISDIR", EISDIR},   {"EINVAL", EINVAL},   {"ENFILE", ENFILE},   {"EMFILE", EMFILE},
    {"ENOTTY", ENOTTY},   {"ETXTBSY", ETXTBSY}, {"EFBIG", EFBIG},     {"ENOSPC", ENOSPC},
    {"EROFS", EROFS},     {"EPIPE", EPIPE},     {"ENAMETOOLONG", ENAMETOOLONG},
    {"ELOOP", ELOOP},     {"EDQUOT", EDQUOT},   {"ECONNRESET", ECONNRESET},
};

// Returns false so that a caller can refuse and leave in one statement. Setting size to 0 also
// drops the rules parsed before the bad one, so a plan is taken whole or not at all.
bool refuse(Plan& plan, const char* rule, const char* why)
{
    // The quoted part stops at 60 bytes, which leaves room for the reason. When rule points into
    // the caller's text and not into a cut copy, the quote can run past the comma into the next
    // rule.
    std::snprintf(plan.problem, sizeof plan.problem, "%s in \"%.60s\"", why, rule);
    plan.size = 0;
    return false;
}

// Copies [begin, end) into out (size n) when it fits.
bool copy_part(const char* begin, const char* end, char* out, std::size_t n)
{
    auto length = static_cast<std::size_t>(end - begin);
    // Equal length is refused too, since the terminator needs a byte: an out of 128 bytes holds at
    // most 127 characters.
    if (length >= n)
        return false;
    std::memcpy(out, begin, length);
    out[length] = '\0';
    return true;
}

bool parse_number(const char* begin, const char* end, unsigned long& value)
{
    // An empty range has to be caught here, because the loop would run zero times and report a
    // valid 0.
    if (begin == end)
        return false;
    value = 0;
    for (const char* p = begin; p != end; ++p) {
        // The limit is tested before the next digit goes in, so a value of 1000000000 may still
        // take one more and reach 10000000009, which a 64-bit unsigned long holds. Signs and
        // spaces are refused like any other non-digit.
        if (*p < '0' || *p > '9' || value > 1000000000UL)
            return false;
        value = value * 10 + static_cast<unsigned long>(*p - '0');
    }
    return true;
}

// Needs rule.call to be set already, because "short" is accepted for read and write alone. That is
// why parse_rule leaves the error until last.
bool parse_error(const char* text, Rule& rule)
{
    // Keeps the strcpy below within error_name: 15 characters and the terminator fill its 16
    // bytes.
    if (std::strlen(text) >= sizeof rule.error_name)
        return false;
    std::strcpy(rule.error_name, text);
    if (std::strcmp(text, "short") == 0) {
        rule.short_io = true;
        return rule.call == Call::read || rule.call == Call::write;
    }
    for (const auto& entry : error_names) {
        if (std::strcmp(entry.name, text) == 0) {
            rule.error = entry.value;
            return true;
        }
    }
    // Text that is no listed name may still be a decimal errno: "28" gives error 28 and keeps "28"
    // as error_name. Zero is refused because it would report a failure with no error.
    unsigned long number = 0;
    if (!parse_number(text, text + std::strlen(text), number) || number == 0 || number > 4095)
        return false;
    rule.error = static_cast<int>(number);
    return true;
}

// Fills the slot just past the accepted rules and raises plan.size as its last step, so a rule
// refused halfway is not counted.
bool parse_rule(const char* begin, const char* end, Plan& plan)
{
    // A private copy, because the splitting below writes terminators over the colons and the
    // caller's text is const.
    char whole[max_text + 64];
    if (!copy_part(begin, end, whole, sizeof whole))
        return refuse(plan, begin, "rule too long");
    if (plan.size == max_rules)
        return refuse(plan, whole, "too many rules");
    Rule& rule = plan.rules[plan.size];
    // parse_plan resets the size but not the slots, so without this a plan parsed a second time
    // could inherit an old text, fd or onward flag.
    rule = Rule{};

    // call[@text|#fd] : count[+] : error, split at the last two colons so
    // that a path text may hold a colon.
    char* last = std::strrchr(whole, ':');
    if (last == nullptr)
        return refuse(plan, whole, "no count and error");
    *last = '\0';
    // The last colon is now a terminator, so this search finds the one before it.
    // "open@a:b:2+:EIO" splits into head "open@a:b", count "2+" and error "EIO".
    char* middle = std::strrchr(whole, ':');
    if (middle == nullptr)
        return refuse(plan, whole, "no count");
    *middle = '\0';
    const char* head = whole;
    const char* count_text = middle + 1;
    const char* error_text = last + 1;

    const char* name_end = head + std::strcspn(head, "@#");
    bool known = false;
    for (const auto& entry : call_names) {
        // The lengths must agree as well, or "re" would pass as a prefix of "read". The name
        // cannot go to strcmp, since '@' or '#' may follow it directly.
        if (std::strlen(entry.name) == static_cast<std::size_t>(name_end - head)
            && std::strncmp(entry.name, head, static_cast<std::size_t>(name_end - head)) == 0) {
            rule.call = entry.call;
            known = true;
        }
    }
    if (!known)
        return refuse(plan, head, "unknown call");

    if (*name_end == '@') {
        if (rule.call == Call::fork)
            return refuse(plan, head, "fork takes no path");
        // An empty text is refused since matches_path and matches_descriptor take it to mean any
        // path; "open@:1:EIO" would otherwise fail every open.
        if (!copy_part(name_end + 1, name_end + std::strlen(name_end), rule.text, sizeof rule.text)
            || rule.text[0] == '\0')
            return refuse(plan, head, "bad path text");
    } else if (*name_end == '#') {
        unsigned long fd = 0;
        if (!takes_descriptor(rule.call))
            return refuse(plan, head, "descriptor given to a call on a path");
        if (!parse_number(name_end + 1, name_end + std::strlen(name_end), fd) || fd > 65535)
            return refuse(plan, head, "bad descriptor");
        rule.fd = static_cast<int>(fd);
    }

    const char* count_end = count_text + std::strlen(count_text);
    // A lone "+" leaves an empty range once the sign is taken off, and parse_number then refuses
    // it.
    if (count_end != count_text && count_end[-1] == '+') {
        rule.onward = true;
        --count_end;
    }
    if (!parse_number(count_text, count_end, rule.count) || rule.count == 0)
        return refuse(plan, count_text, "bad count");

    if (!parse_error(error_text, rule))
        return refuse(plan, error_text, "bad error");
    ++plan.size;
    return true;
}

} // namespace

bool parse_plan(const char* text, Plan& plan)
{
    plan.size = 0;
    plan.problem[0] = '\0';
    // No text is a valid plan with no rules, so nothing fails.
    if (text == nullptr || *text == '\0')
        return true;
    const char* begin = text;
    for (;;) {
        const char* end = begin + std::strcspn(begin, ",");
        // Also catches a trailing comma: "open:1:EIO," reaches the terminator with nothing before
        // it, and the whole plan is refused.
        if (end == begin)
            return refuse(plan, begin, "empty rule");
        if (!parse_rule(begin, end, plan))
            return false;
        if (*end == '\0')
            return true;
        begin = end + 1;
    }
}

bool takes_descriptor(Call call)
{
    switch (call) {
    case Call::read:
    case Call::write:
    case Call::fsync:
    case Call::close:
    case Call::tcsetattr:
        return true;
    default:
        return false;
    }
}

bool matches_path(const Rule& rule, Call call, const char* path)
{
    if (rule.call != call)
        return false;
    return rule.text[0] == '\0' || (path != nullptr && std::strstr(path, rule.text) != nullptr);
}

bool matches_descriptor(const Rule& rule, Call call, int fd, bool opened_with_text)
{
    if (rule.call != call)
        return false;
    if (rule.fd >= 0 && rule.fd != fd)
        return false;
    // The parser sets a text or an fd but not both, so for a parsed rule at most one of these two
    // tests narrows the match.
    return rule.text[0] == '\0' || opened_with_text;
}

bool fails_at(const Rule& rule, unsigned long n)
{
    // With count 2, "2" fails the second call alone, while "2+" fails the second, third and so on.
    return n == rule.count || (rule.onward && n > rule.count);
}

const char* call_name(Call call)
{
    for (const auto& entry : call_names) {
        if (entry.call == call)
            return entry.name;
    }
    return "?";
}

} // namespace daxi::fault
