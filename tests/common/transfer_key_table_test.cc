// The one table of the transfers' keys: each label names the key whose code
// the menu reads, so what the screens tell the user to press is what works.
#include "key_table.hh"
#include "transfer_keys.hh"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

namespace daxi {
namespace {

// The code a label such as "Ctrl+X" or "Alt+R" stands for.
KeyCode code_named(const std::string& label)
{
    const char letter = label.back();
    if (label == std::string("Ctrl+") + letter)
        return ordinary_key(letter - '@');
    EXPECT_EQ(label, std::string("Alt+") + letter);
    return alt_form(ordinary_key(letter)).value_or(unknown_key);
}

TEST(TransferKeyTable, EachLabelNamesItsKeyAndNoKeyServesTwo)
{
    std::set<std::pair<bool, int>> codes;
    for (const TransferKey& key : transfer_keys) {
        SCOPED_TRACE(key.label);
        const KeyCode named = code_named(key.label);
        EXPECT_EQ(named.extended, key.code.extended);
        EXPECT_EQ(named.code, key.code.code);
        EXPECT_TRUE(codes.insert({key.code.extended, key.code.code}).second);
    }
}

TEST(TransferKeyTable, FourSendsOnCtrlThenFiveReceivesOnAlt)
{
    for (std::size_t i = 0; i < transfer_keys.size(); ++i)
        EXPECT_EQ(std::string(transfer_keys[i].label).substr(0, 4), i < 4 ? "Ctrl" : "Alt+") << i;
}

} // namespace
} // namespace daxi
