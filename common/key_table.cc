// The extended keys as data: their PC scan codes plain and with Shift, Ctrl
// or Alt, and the sequence forms terminals use for them. The table of rows
// is generated from these once, xterm's modifier forms included.
#include "key_table.hh"

#include <array>
#include <string>

namespace daxi {
namespace {

constexpr int none = -1;  // the PC has no code for this combination

struct ScanCodes {
    int plain, shift, ctrl, alt;
};

struct ExtendedKey {
    ScanCodes codes;
    char final_byte;          // SS3 X and CSI 1;m X (0: not sent this way)
    bool csi_plain;           // also CSI X unmodified (cursor keys, Home/End)
    std::array<int, 2> tilde; // CSI n ~ and CSI n;m ~ (0: unused)
    char linux_final;         // Linux console CSI [ X (0: none)
};

constexpr std::array<ExtendedKey, 22> extended_keys{{
    // plain shift ctrl alt   SS3/CSI  plain  CSI n~   Linux
    {{59, 84, 94, 104}, 'P', false, {11, 0}, 'A'},   // F1
    {{60, 85, 95, 105}, 'Q', false, {12, 0}, 'B'},   // F2
    {{61, 86, 96, 106}, 'R', false, {13, 0}, 'C'},   // F3
    {{62, 87, 97, 107}, 'S', false, {14, 0}, 'D'},   // F4
    {{63, 88, 98, 108}, 0, false, {15, 0}, 'E'},     // F5
    {{64, 89, 99, 109}, 0, false, {17, 0}, 0},       // F6
    {{65, 90, 100, 110}, 0, false, {18, 0}, 0},      // F7
    {{66, 91, 101, 111}, 0, false, {19, 0}, 0},      // F8
    {{67, 92, 102, 112}, 0, false, {20, 0}, 0},      // F9
    {{68, 93, 103, 113}, 0, false, {21, 0}, 0},      // F10
    {{133, 135, 137, 139}, 0, false, {23, 0}, 0},    // F11
    {{134, 136, 138, 140}, 0, false, {24, 0}, 0},    // F12
    {{72, none, 141, 152}, 'A', true, {0, 0}, 0},    // Up
    {{80, none, 145, 160}, 'B', true, {0, 0}, 0},    // Down
    {{77, none, 116, 157}, 'C', true, {0, 0}, 0},    // Right
    {{75, none, 115, 155}, 'D', true, {0, 0}, 0},    // Left
    {{71, none, 119, 151}, 'H', true, {1, 7}, 0},    // Home: xterm, then vt220/rxvt
    {{79, none, 117, 159}, 'F', true, {4, 8}, 0},    // End
    {{73, none, 132, 153}, 0, false, {5, 0}, 0},     // PgUp
    {{81, none, 118, 161}, 0, false, {6, 0}, 0},     // PgDn
    {{82, none, 146, 162}, 0, false, {2, 0}, 0},     // Ins
    {{83, none, 147, 163}, 0, false, {3, 0}, 0},     // Del
}};

// Sequences that fit no pattern above.
const std::array<KeySequence, 23> literal_sequences{{
    {"\x1b[Z", extended_key(15)},   // Shift+Tab
    {"\x1bOa", extended_key(141)},  // rxvt Ctrl+Up
    {"\x1bOb", extended_key(145)},  // rxvt Ctrl+Down
    {"\x1bOc", extended_key(116)},  // rxvt Ctrl+Right
    {"\x1bOd", extended_key(115)},  // rxvt Ctrl+Left
    {std::string(1, '\0'), extended_key(3)},  // Ctrl+@ / Ctrl+Space, as on the PC
    {"\x7f", ordinary_key(8)},      // Backspace sends DEL; the PC reads 8
    // the keypad in application mode, which another program may have left on
    {"\x1bOM", ordinary_key('\r')}, {"\x1bOj", ordinary_key('*')}, {"\x1bOk", ordinary_key('+')},
    {"\x1bOm", ordinary_key('-')},  {"\x1bOn", ordinary_key('.')}, {"\x1bOo", ordinary_key('/')},
    {"\x1bOp", ordinary_key('0')},  {"\x1bOq", ordinary_key('1')}, {"\x1bOr", ordinary_key('2')},
    {"\x1bOs", ordinary_key('3')},  {"\x1bOt", ordinary_key('4')}, {"\x1bOu", ordinary_key('5')},
    {"\x1bOv", ordinary_key('6')},  {"\x1bOw", ordinary_key('7')}, {"\x1bOx", ordinary_key('8')},
    {"\x1bOy", ordinary_key('9')},
}};

struct AltCode {
    char byte;
    int scan_code;
};

// Alt with keys other than letters and digits.
constexpr std::array<AltCode, 16> alt_others{{
    {'\x1b', 1}, {'\x08', 14}, {'\x7f', 14}, {'-', 130}, {'=', 131},
    {'[', 26}, {']', 27}, {'\r', 28}, {';', 39}, {'\'', 40}, {'`', 41},
    {'\\', 43}, {',', 51}, {'.', 52}, {'/', 53}, {'\t', 165},
}};

// Alt+A .. Alt+Z, by letter.
constexpr std::array<int, 26> alt_letters{
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,
};

// xterm's modifier parameter: 1 + (Shift 1, Alt 2, Ctrl 4). Only single
// modifiers have PC codes.
int code_for_modifier(const ScanCodes& codes, int modifier)
{
    switch (modifier) {
    case 1: return codes.plain;
    case 2: return codes.shift;
    case 3: return codes.alt;
    case 5: return codes.ctrl;
    default: return none;
    }
}

void add(KeyTable& table, std::string bytes, int scan_code)
{
    if (scan_code != none)
        table.push_back({std::move(bytes), extended_key(scan_code)});
}

void add_forms(KeyTable& table, const ExtendedKey& key)
{
    const std::string csi = "\x1b[";
    const std::string ss3 = "\x1bO";
    if (key.final_byte) {
        add(table, ss3 + key.final_byte, key.codes.plain);
        if (key.csi_plain)
            add(table, csi + key.final_byte, key.codes.plain);
        for (int m = 1; m <= 8; ++m) {
            const int code = code_for_modifier(key.codes, m);
            add(table, csi + "1;" + std::to_string(m) + key.final_byte, code);
            // older xterm and konsole: SS3 m X
            if (m > 1)
                add(table, ss3 + std::to_string(m) + key.final_byte, code);
        }
    }
    for (int n : key.tilde) {
        if (n == 0)
            continue;
        const std::string number = std::to_string(n);
        add(table, csi + number + "~", key.codes.plain);
        for (int m = 1; m <= 8; ++m)
            add(table, csi + number + ";" + std::to_string(m) + "~", code_for_modifier(key.codes, m));
        // rxvt marks Shift and Ctrl in the final byte
        add(table, csi + number + "$", key.codes.shift);
        add(table, csi + number + "^", key.codes.ctrl);
    }
    if (key.linux_final)
        add(table, csi + "[" + key.linux_final, key.codes.plain);
}

} // namespace

KeyTable builtin_key_sequences()
{
    KeyTable table;
    for (const ExtendedKey& key : extended_keys)
        add_forms(table, key);
    table.insert(table.end(), literal_sequences.begin(), literal_sequences.end());
    return table;
}

std::optional<KeyCode> alt_form(KeyCode key)
{
    if (key.extended) {
        for (const ExtendedKey& row : extended_keys)
            if (row.codes.plain == key.code && row.codes.alt != none)
                return extended_key(row.codes.alt);
        return std::nullopt;
    }
    const int c = key.code;
    if (c >= 'a' && c <= 'z')
        return extended_key(alt_letters[c - 'a']);
    if (c >= 'A' && c <= 'Z')
        return extended_key(alt_letters[c - 'A']);
    if (c >= '1' && c <= '9')
        return extended_key(120 + (c - '1'));
    if (c == '0')
        return extended_key(129);
    // Backspace already reads as 8 whichever byte the terminal sent
    for (const AltCode& other : alt_others)
        if (static_cast<unsigned char>(other.byte) == c)
            return extended_key(other.scan_code);
    return std::nullopt;
}

const std::vector<CapabilityKey>& terminfo_key_capabilities()
{
    // kf13 and beyond mean different keys on different terminals, so only
    // the unmodified keys are taken from terminfo.
    static const std::vector<CapabilityKey> capabilities{
        {"kf1", extended_key(59)},   {"kf2", extended_key(60)},   {"kf3", extended_key(61)},
        {"kf4", extended_key(62)},   {"kf5", extended_key(63)},   {"kf6", extended_key(64)},
        {"kf7", extended_key(65)},   {"kf8", extended_key(66)},   {"kf9", extended_key(67)},
        {"kf10", extended_key(68)},  {"kf11", extended_key(133)}, {"kf12", extended_key(134)},
        {"kcuu1", extended_key(72)}, {"kcud1", extended_key(80)}, {"kcuf1", extended_key(77)},
        {"kcub1", extended_key(75)}, {"khome", extended_key(71)}, {"kend", extended_key(79)},
        {"kich1", extended_key(82)}, {"kdch1", extended_key(83)}, {"kpp", extended_key(73)},
        {"knp", extended_key(81)},   {"kcbt", extended_key(15)},
    };
    return capabilities;
}

} // namespace daxi
