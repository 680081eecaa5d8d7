// The key decoder over the built-in table: one row per sequence a terminal
// sends, the codes a caller reads for it, and the rules for what is not in
// the table (lone Esc, Alt forms, unknown and unfinished sequences).
#include "key_decoder.hh"
#include "key_table.hh"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using daxi::DecodeStatus;

namespace {

// Every case reads the same rows: they are built on the first call, kept for the life of the
// program and handed out by reference, so repeated decoding costs no copy of the table.
const daxi::KeyTable& table()
{
    static const daxi::KeyTable builtin = daxi::builtin_key_sequences();
    return builtin;
}

// The codes successive key reads give for these bytes with nothing to
// follow them, an extended key as 0 and its scan code.
std::vector<int> codes_of(std::string_view bytes)
{
    // Works as a reader would: decode one key from the front, note its codes, drop its bytes,
    // repeat. For "\x1bOPa" the first round takes three bytes and gives 0, 59, the second takes
    // one and gives 97.
    std::vector<int> codes;
    while (!bytes.empty()) {
        // The last argument says that no more bytes will come, so the decoder has to settle on a
        // key; a partial answer here counts as a failure.
        const daxi::Decoded decoded = daxi::decode_key(bytes, table(), false);
        // Guards the loop itself: a length of 0 would repeat forever, and one past the end would
        // make remove_prefix undefined. The codes gathered so far are still returned.
        if (decoded.status != DecodeStatus::complete || decoded.length == 0 || decoded.length > bytes.size()) {
            ADD_FAILURE() << "no progress decoding";
            break;
        }
        // The 0 goes in before the scan code, the order in which the tables list them.
        if (decoded.key.extended)
            codes.push_back(0);
        codes.push_back(decoded.key.code);
        bytes.remove_prefix(decoded.length);
    }
    return codes;
}

// One row of the tables below. It serves both the decoding test, which compares codes, and the
// prefix test, which compares status and length.
struct KeyCase {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must not repeat within one suite.
    const char* name;
    // A literal stops at its first NUL when it is turned into a string, so a row holding that byte
    // has to give its length, as CtrlAtIsExtended3 does.
    std::string bytes;
    // A flat list over all the keys in the bytes: {0, 72, 0, 80} is two extended keys, {0, 59, 97}
    // an extended key and then an ordinary one.
    std::vector<int> codes;
    // These bytes may also begin a longer sequence: with more to come the
    // decoder waits, and only the reader's timeout makes them this key.
    bool only_a_beginning = false;
};

// Lets googletest print a failing row by its name; without it the report would dump the raw bytes
// of the object.
std::ostream& operator<<(std::ostream& out, const KeyCase& c) { return out << c.name; }

// Rows write it after a 0, because a sequence without a known meaning comes out as an extended key
// with this code.
constexpr int unknown = daxi::unknown_scan_code;

// Holds no state; it only ties the one test body to the tables, each of which is instantiated
// under its own prefix.
class DecodeKey : public testing::TestWithParam<KeyCase> {};

TEST_P(DecodeKey, GivesThePcCodes)
{
    // Compares the whole list, so a sequence that falls apart into several keys fails even when
    // its first key is right.
    EXPECT_EQ(codes_of(GetParam().bytes), GetParam().codes);
}

// Cursor keys, Home and End come in two forms, after Esc [ and after Esc O, depending on the
// keypad mode of the terminal. Both forms must give the same code: "\x1b[A" and "\x1bOA" are both
// 72.
const KeyCase xterm_cases[] = {
    {"F1", "\x1bOP", {0, 59}},
    {"F2", "\x1bOQ", {0, 60}},
    {"F3", "\x1bOR", {0, 61}},
    {"F4", "\x1bOS", {0, 62}},
    {"F5", "\x1b[15~", {0, 63}},
    {"F6", "\x1b[17~", {0, 64}},
    {"F7", "\x1b[18~", {0, 65}},
    {"F8", "\x1b[19~", {0, 66}},
    {"F9", "\x1b[20~", {0, 67}},
    {"F10", "\x1b[21~", {0, 68}},
    {"F11", "\x1b[23~", {0, 133}},
    {"F12", "\x1b[24~", {0, 134}},
    {"Up", "\x1b[A", {0, 72}},
    {"Down", "\x1b[B", {0, 80}},
    {"Right", "\x1b[C", {0, 77}},
    {"Left", "\x1b[D", {0, 75}},
    {"UpKeypadTransmit", "\x1bOA", {0, 72}},
    {"DownKeypadTransmit", "\x1bOB", {0, 80}},
    {"RightKeypadTransmit", "\x1bOC", {0, 77}},
    {"LeftKeypadTransmit", "\x1bOD", {0, 75}},
    {"HomeCsiH", "\x1b[H", {0, 71}},
    {"EndCsiF", "\x1b[F", {0, 79}},
    {"HomeSs3H", "\x1bOH", {0, 71}},
    {"EndSs3F", "\x1bOF", {0, 79}},
    {"HomeCsi1Tilde", "\x1b[1~", {0, 71}},
    {"EndCsi4Tilde", "\x1b[4~", {0, 79}},
    {"Insert", "\x1b[2~", {0, 82}},
    {"Delete", "\x1b[3~", {0, 83}},
    {"PageUp", "\x1b[5~", {0, 73}},
    {"PageDown", "\x1b[6~", {0, 81}},
    {"ShiftTab", "\x1b[Z", {0, 15}},
};
// The name function replaces the default numbering, giving names such as
// Xterm/DecodeKey.GivesThePcCodes/F1 that can be picked with a filter. Other suites may reuse a
// row name, since the prefix differs.
INSTANTIATE_TEST_SUITE_P(Xterm, DecodeKey, testing::ValuesIn(xterm_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The parameter after the semicolon is 1 plus 1 for Shift, 2 for Alt and 4 for Ctrl: 5 is Ctrl
// alone, 6 is Ctrl with Shift, 8 all three. Codes for F1 to F10 run in tens, from 84 with Shift,
// 94 with Ctrl and 104 with Alt, so Shift F10 is 84 + 9 = 93; F11 and F12 lie outside those runs.
const KeyCase modifier_cases[] = {
    {"ShiftF1", "\x1b[1;2P", {0, 84}},
    {"ShiftF4", "\x1b[1;2S", {0, 87}},
    {"ShiftF5", "\x1b[15;2~", {0, 88}},
    {"ShiftF10", "\x1b[21;2~", {0, 93}},
    {"ShiftF11", "\x1b[23;2~", {0, 135}},
    {"ShiftF12", "\x1b[24;2~", {0, 136}},
    {"CtrlF1", "\x1b[1;5P", {0, 94}},
    {"CtrlF4", "\x1b[1;5S", {0, 97}},
    {"CtrlF10", "\x1b[21;5~", {0, 103}},
    {"CtrlF11", "\x1b[23;5~", {0, 137}},
    {"CtrlF12", "\x1b[24;5~", {0, 138}},
    {"AltF1", "\x1b[1;3P", {0, 104}},
    {"AltF4", "\x1b[1;3S", {0, 107}},
    {"AltF10", "\x1b[21;3~", {0, 113}},
    {"AltF11", "\x1b[23;3~", {0, 139}},
    {"AltF12", "\x1b[24;3~", {0, 140}},
    {"OldXtermShiftF1", "\x1bO2P", {0, 84}},
    {"OldXtermCtrlF2", "\x1bO5Q", {0, 95}},
    {"CtrlUp", "\x1b[1;5A", {0, 141}},
    {"CtrlDown", "\x1b[1;5B", {0, 145}},
    {"CtrlRight", "\x1b[1;5C", {0, 116}},
    {"CtrlLeft", "\x1b[1;5D", {0, 115}},
    {"AltUp", "\x1b[1;3A", {0, 152}},
    {"AltDown", "\x1b[1;3B", {0, 160}},
    {"AltRight", "\x1b[1;3C", {0, 157}},
    {"AltLeft", "\x1b[1;3D", {0, 155}},
    {"CtrlHome", "\x1b[1;5H", {0, 119}},
    {"CtrlEnd", "\x1b[1;5F", {0, 117}},
    {"AltHome", "\x1b[1;3H", {0, 151}},
    {"AltEnd", "\x1b[1;3F", {0, 159}},
    {"CtrlPageUp", "\x1b[5;5~", {0, 132}},
    {"CtrlPageDown", "\x1b[6;5~", {0, 118}},
    {"AltPageUp", "\x1b[5;3~", {0, 153}},
    {"AltPageDown", "\x1b[6;3~", {0, 161}},
    {"CtrlInsert", "\x1b[2;5~", {0, 146}},
    {"CtrlDelete", "\x1b[3;5~", {0, 147}},
    {"AltInsert", "\x1b[2;3~", {0, 162}},
    {"AltDelete", "\x1b[3;3~", {0, 163}},
    {"ExplicitNoModifier", "\x1b[1;1A", {0, 72}},
    // the PC has no code for these: one wrong key each
    {"ShiftUp", "\x1b[1;2A", {0, unknown}},
    {"ShiftHome", "\x1b[1;2H", {0, unknown}},
    {"CtrlShiftF1", "\x1b[1;6P", {0, unknown}},
    {"ShiftAltF5", "\x1b[15;4~", {0, unknown}},
    {"CtrlAltUp", "\x1b[1;7A", {0, unknown}},
    {"AllThreeF12", "\x1b[24;8~", {0, unknown}},
};
INSTANTIATE_TEST_SUITE_P(XtermModifiers, DecodeKey, testing::ValuesIn(modifier_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Rxvt puts the modifier in the last byte: "\x1b[15~" is 63, with $ for Shift 88, with ^ for Ctrl
// 98. The Linux console sends a second bracket, which would by itself end an ordinary Esc [
// sequence and leave the letter behind as a key of its own. Keypad keys in application mode give
// plain characters, so their rows have a single code and no 0.
const KeyCase vt220_rxvt_linux_cases[] = {
    {"Vt220F1", "\x1b[11~", {0, 59}},
    {"Vt220F2", "\x1b[12~", {0, 60}},
    {"Vt220F3", "\x1b[13~", {0, 61}},
    {"Vt220F4", "\x1b[14~", {0, 62}},
    {"RxvtHome", "\x1b[7~", {0, 71}},
    {"RxvtEnd", "\x1b[8~", {0, 79}},
    {"RxvtShiftF5", "\x1b[15$", {0, 88}},
    {"RxvtCtrlF5", "\x1b[15^", {0, 98}},
    {"RxvtShiftF1", "\x1b[11$", {0, 84}},
    {"RxvtCtrlHome", "\x1b[7^", {0, 119}},
    {"RxvtCtrlUp", "\x1bOa", {0, 141}},
    {"RxvtCtrlDown", "\x1bOb", {0, 145}},
    {"RxvtCtrlRight", "\x1bOc", {0, 116}},
    {"RxvtCtrlLeft", "\x1bOd", {0, 115}},
    {"RxvtShiftPageUp", "\x1b[5$", {0, unknown}},
    {"LinuxF1", "\x1b[[A", {0, 59}},
    {"LinuxF2", "\x1b[[B", {0, 60}},
    {"LinuxF3", "\x1b[[C", {0, 61}},
    {"LinuxF4", "\x1b[[D", {0, 62}},
    {"LinuxF5", "\x1b[[E", {0, 63}},
    {"LinuxUnknownFunctionKey", "\x1b[[Z", {0, unknown}},
    {"KeypadEnterApplicationMode", "\x1bOM", {13}},
    {"KeypadSevenApplicationMode", "\x1bOw", {'7'}},
    {"KeypadMinusApplicationMode", "\x1bOm", {'-'}},
};
INSTANTIATE_TEST_SUITE_P(OtherTerminals, DecodeKey, testing::ValuesIn(vt220_rxvt_linux_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Bytes that form no valid UTF-8 character come out one at a time with their own value, so C3
// followed by A gives two keys and the letter is not lost. That literal is written in two parts
// because A is a hex digit and would otherwise be read as part of the escape.
const KeyCase ordinary_cases[] = {
    {"Letter", "a", {97}},
    {"CapitalLetter", "Z", {90}},
    {"Digit", "7", {55}},
    {"Enter", "\r", {13}},
    {"CtrlJ", "\n", {10}},
    {"CtrlC", "\x03", {3}},
    {"CtrlG", "\x07", {7}},
    {"CtrlQ", "\x11", {17}},
    {"CtrlS", "\x13", {19}},
    {"CtrlX", "\x18", {24}},
    {"CtrlY", "\x19", {25}},
    {"CtrlZ", "\x1a", {26}},
    {"CtrlBackslash", "\x1c", {28}},
    {"Tab", "\t", {9}},
    {"BackspaceAsDel", "\x7f", {8}},
    {"BackspaceAsCtrlH", "\b", {8}},
    {"CtrlAtIsExtended3", std::string(1, '\0'), {0, 3}},
    {"LoneEsc", "\x1b", {27}},
    {"TwoCharactersAreTwoKeys", "ab", {97, 98}},
    {"SequenceThenCharacter", "\x1bOPa", {0, 59, 97}},
    {"TwoSequences", "\x1b[A\x1b[B", {0, 72, 0, 80}},
    {"LatinCharacterAsCodePoint", "\xc3\xa9", {0xe9}},
    {"EuroSignAsCodePoint", "\xe2\x82\xac", {0x20ac}},
    {"ByteThatIsNotUtf8", "\xff", {0xff}},
    {"UnfinishedUtf8", "\xc3", {0xc3}},
    {"BrokenUtf8", "\xc3" "A", {0xc3, 65}},
};
INSTANTIATE_TEST_SUITE_P(Ordinary, DecodeKey, testing::ValuesIn(ordinary_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Alt arrives as Esc before the key, and letter case makes no difference: x and X both give 45.
// Esc before a whole sequence is Alt with that key, so "\x1b\x1b[A" gives 152, the same as
// "\x1b[1;3A". The rows marked true are Alt keys whose bytes also open longer sequences.
const KeyCase alt_cases[] = {
    {"AltX", "\x1bx", {0, 45}},
    {"AltY", "\x1by", {0, 21}},
    {"AltG", "\x1bg", {0, 34}},
    {"AltZ", "\x1bz", {0, 44}},
    {"AltR", "\x1br", {0, 19}},
    {"AltQ", "\x1bq", {0, 16}},
    {"AltA", "\x1b" "a", {0, 30}},
    {"AltM", "\x1bm", {0, 50}},
    {"AltP", "\x1bp", {0, 25}},
    {"AltShiftX", "\x1bX", {0, 45}},
    {"Alt1", "\x1b" "1", {0, 120}},
    {"Alt9", "\x1b" "9", {0, 128}},
    {"Alt0", "\x1b" "0", {0, 129}},
    {"AltMinus", "\x1b-", {0, 130}},
    {"AltEquals", "\x1b=", {0, 131}},
    {"AltEsc", "\x1b\x1b", {0, 1}, true},
    {"AltBackspace", "\x1b\x7f", {0, 14}},
    {"AltEnter", "\x1b\r", {0, 28}},
    {"AltTab", "\x1b\t", {0, 165}},
    {"AltOpenBracket", "\x1b[", {0, 26}, true},
    {"AltCloseBracket", "\x1b]", {0, 27}},
    {"AltO", "\x1bO", {0, 24}, true},
    {"AltSemicolon", "\x1b;", {0, 39}},
    {"AltQuote", "\x1b'", {0, 40}},
    {"AltBackquote", "\x1b`", {0, 41}},
    {"AltBackslash", "\x1b\\", {0, 43}},
    {"AltComma", "\x1b,", {0, 51}},
    {"AltPeriod", "\x1b.", {0, 52}},
    {"AltSlash", "\x1b/", {0, 53}},
    {"AltUpAsEscPrefix", "\x1b\x1b[A", {0, 152}},
    {"AltF1AsEscPrefix", "\x1b\x1bOP", {0, 104}},
    {"AltWithoutPcCode", "\x1b!", {0, unknown}},
    {"AltCtrlA", "\x1b\x01", {0, unknown}},
    {"AltOfNonAscii", "\x1b\xc3\xa9", {0, unknown}},
};
INSTANTIATE_TEST_SUITE_P(Alt, DecodeKey, testing::ValuesIn(alt_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// An unknown or broken sequence is one wrong key, whole, never several keys.
const KeyCase unknown_cases[] = {
    {"UnknownTilde", "\x1b[99~", {0, unknown}},
    {"BracketedPasteStart", "\x1b[200~", {0, unknown}},
    {"DeviceAttributesReply", "\x1b[?1;2c", {0, unknown}},
    {"ManyParameters", "\x1b[1;2;3;4Q", {0, unknown}},
    {"UnknownSs3", "\x1bOZ", {0, unknown}},
    {"CsiWithIntermediate", "\x1b[1 q", {0, unknown}},
    {"UnfinishedCsi", "\x1b[1;5", {0, unknown}, true},
    {"UnfinishedLinux", "\x1b[[", {0, unknown}, true},
    {"UnfinishedSs3Parameter", "\x1bO5", {0, unknown}, true},
    {"CsiBrokenByControl", "\x1b[1\r", {0, unknown, 13}},
    {"CsiIntroducerThenControl", "\x1b[\r", {0, 26, 13}},
    {"Ss3IntroducerThenControl", "\x1bO\r", {0, 24, 13}},
    {"UnknownThenKnown", "\x1b[99~\x1bOP", {0, unknown, 0, 59}},
};
// A control byte ends a broken sequence but is not swallowed by it: "\x1b[1\r" is one unknown key
// and then Enter. When only the introducer came before the control, those two bytes are read as
// the Alt key they also spell, 26 for the bracket and 24 for O.
INSTANTIATE_TEST_SUITE_P(Unknown, DecodeKey, testing::ValuesIn(unknown_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// While a sequence is unfinished the decoder asks for more rather than
// guess; the reader's wait decides.
TEST(DecodeKeySplit, EveryProperPrefixOfAnEscapeSequenceIsPartial)
{
    // The ordinary rows stay out, as none of them is a single escape sequence of two or more
    // bytes.
    std::vector<KeyCase> all;
    for (const auto& cases : {std::vector<KeyCase>(std::begin(xterm_cases), std::end(xterm_cases)),
                              std::vector<KeyCase>(std::begin(modifier_cases), std::end(modifier_cases)),
                              std::vector<KeyCase>(std::begin(vt220_rxvt_linux_cases), std::end(vt220_rxvt_linux_cases)),
                              std::vector<KeyCase>(std::begin(alt_cases), std::end(alt_cases)),
                              std::vector<KeyCase>(std::begin(unknown_cases), std::end(unknown_cases))})
        all.insert(all.end(), cases.begin(), cases.end());
    std::size_t checked = 0;
    {
        for (const KeyCase& c : all) {
            // A single byte has no proper prefix to try, and a row of several keys is dropped
            // because its first key is shorter than the row: "\x1b[1\r" decodes to three bytes of
            // four.
            const std::string& bytes = c.bytes;
            // one sequence only: the whole of it is one key
            if (bytes.size() < 2 || daxi::decode_key(bytes, table(), false).length != bytes.size())
                continue;
            // Adds the row's name to each failure inside the loop, which otherwise would not tell
            // which sequence went wrong.
            SCOPED_TRACE(c.name);
            ++checked;
            // Starts at 1 because empty input is no_match, not partial. For "\x1bOP" the prefixes
            // tried are Esc alone and Esc O.
            for (std::size_t length = 1; length < bytes.size(); ++length) {
                // Now more bytes may come, so a lone Esc, which is key 27 when nothing follows,
                // has to be reported as unfinished.
                const auto decoded = daxi::decode_key(bytes.substr(0, length), table(), true);
                EXPECT_EQ(decoded.status, DecodeStatus::partial) << "prefix of " << length << " bytes";
            }
            // The whole sequence must be decided at once even though more may come, or each
            // function key would be held up until the reader's timeout.
            const auto decoded = daxi::decode_key(bytes, table(), true);
            if (c.only_a_beginning) {
                // Esc O, for instance, can still become "\x1bOP", so having all of the row's bytes
                // does not settle it.
                EXPECT_EQ(decoded.status, DecodeStatus::partial);
            } else {
                EXPECT_EQ(decoded.status, DecodeStatus::complete);
                EXPECT_EQ(decoded.length, bytes.size());
            }
        }
    }
    // the filter above must not have left the test with nothing to check
    EXPECT_GT(checked, 100u);
}

// Sequences arriving in pieces: each piece but the last asks for more; the
// key comes out whole once the last piece is there.
TEST(DecodeKeySplit, SequenceSplitAcrossReadsDecodesWhenComplete)
{
    // Ctrl F10 in seven bytes: the first six steps must be partial and the seventh complete.
    const std::string sequence = "\x1b[21;5~";
    std::string buffer;
    for (char byte : sequence) {
        // The buffer is decoded from its beginning after each added byte, so bytes of an
        // unfinished key have to be kept until the key is complete.
        buffer += byte;
        const auto decoded = daxi::decode_key(buffer, table(), true);
        if (buffer.size() < sequence.size()) {
            EXPECT_EQ(decoded.status, DecodeStatus::partial) << buffer.size();
        } else {
            EXPECT_EQ(decoded.status, DecodeStatus::complete);
            EXPECT_EQ(decoded.key, daxi::extended_key(103));
            EXPECT_EQ(decoded.length, sequence.size());
        }
    }
}

TEST(DecodeKeySplit, Utf8CharacterWaitsForItsContinuationBytes)
{
    // The lead byte E2 announces three bytes, so one or two of them are still partial. With
    // nothing to follow, a lead byte alone would be a key of its own, as in UnfinishedUtf8.
    EXPECT_EQ(daxi::decode_key("\xe2", table(), true).status, DecodeStatus::partial);
    EXPECT_EQ(daxi::decode_key("\xe2\x82", table(), true).status, DecodeStatus::partial);
    EXPECT_EQ(daxi::decode_key("\xe2\x82\xac", table(), true).key, daxi::ordinary_key(0x20ac));
}

TEST(DecodeKeySplit, KeyFollowedByMoreBytesTakesOnlyItsOwn)
{
    // Two F1 and F2 sequences of three bytes each: the length tells the caller where the second
    // begins, and waiting bytes must not delay the first.
    const auto decoded = daxi::decode_key("\x1bOP\x1bOQ", table(), true);
    EXPECT_EQ(decoded.status, DecodeStatus::complete);
    EXPECT_EQ(decoded.length, 3u);
}

// A flood of parameter bytes is decided at a bound, never waited on forever.
TEST(DecodeKeySplit, OverlongSequenceIsDecidedAtTheBound)
{
    // 102 bytes with no final byte, and more said to be coming: by the prefix rule alone this
    // would stay partial for good.
    const std::string flood = "\x1b[" + std::string(100, '1');
    const auto decoded = daxi::decode_key(flood, table(), true);
    EXPECT_EQ(decoded.status, DecodeStatus::complete);
    EXPECT_EQ(decoded.key, daxi::unknown_key);
    // Only the bytes up to the bound belong to the unknown key; the digits after it are left for
    // the next call.
    EXPECT_EQ(decoded.length, daxi::longest_key_sequence);
}

TEST(DecodeKeySplit, EmptyInputIsNoMatch)
{
    // No key has begun, so there is nothing to wait for. The loop in codes_of ends before it would
    // ask this.
    EXPECT_EQ(daxi::decode_key("", table(), true).status, DecodeStatus::no_match);
}

TEST(MatchSequence, TellsCompletePartialAndNoMatch)
{
    // The two rows share the beginning "\x1b[1", so that input is partial for both, while "\x1b[2"
    // fits neither. The x after the first sequence is not counted: the match is five bytes long.
    const daxi::KeyTable rows{{"\x1b[11~", daxi::extended_key(59)}, {"\x1b[1~", daxi::extended_key(71)}};
    EXPECT_EQ(daxi::match_sequence("\x1b[11~x", rows).status, DecodeStatus::complete);
    EXPECT_EQ(daxi::match_sequence("\x1b[11~x", rows).length, 5u);
    EXPECT_EQ(daxi::match_sequence("\x1b[1", rows).status, DecodeStatus::partial);
    EXPECT_EQ(daxi::match_sequence("\x1b[2", rows).status, DecodeStatus::no_match);
    EXPECT_EQ(daxi::match_sequence("q", rows).status, DecodeStatus::no_match);
}

// The running terminal's rows go first in the table and win where they differ.
TEST(MatchSequence, EarlierRowWins)
{
    // The built-in table gives 59 for these same bytes, so the 60 can only come from this row.
    daxi::KeyTable rows{{"\x1b[11~", daxi::extended_key(60)}};
    const daxi::KeyTable builtin = daxi::builtin_key_sequences();
    // Appended behind the row already there; the other way round, the built-in row would be found
    // first.
    rows.insert(rows.end(), builtin.begin(), builtin.end());
    EXPECT_EQ(daxi::decode_key("\x1b[11~", rows, false).key, daxi::extended_key(60));
}

} // namespace
