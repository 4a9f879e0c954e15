// Platform identities read from their text form: every prefix, the length and number limits, what a failed
// parse says and that it leaves the identity as it was.

#include "util/logger.h"
#include "zarn/net_id.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

// The console lines the parse logged.
std::string ParseLogged(NetID& id, const std::string& text, bool& result)
{
    cLogger logger;
    gLogger = &logger;
    testing::internal::CaptureStdout();
    result = id.FromString(text.data(), text.size());
    const std::string console = testing::internal::GetCapturedStdout();
    gLogger = nullptr;
    return console;
}

TEST(NetID, TextFormsParseToTheirTypeOrFailWithTheirLine)
{
    const std::string id31(31, 'a');
    struct Case
    {
        std::string text;
        bool parses;
        uint32_t type;
        const char* idText;
        const char* logged; // failures only
    };
    const Case cases[] = {
        {"0", true, NetIDType_None, "", nullptr},
        {"", true, NetIDType_None, "", nullptr},
        {"76561197960287930", true, NetIDType_Steam, "76561197960287930", nullptr},
        // The number ends at the first non-digit: the second character is no colon.
        {"12:34", true, NetIDType_Steam, "12", nullptr},
        {"P:abc", true, NetIDType_PSN, "abc", nullptr},
        {"P:" + id31, true, NetIDType_PSN, id31.c_str(), nullptr},
        {"P:" + id31 + "b", false, 0, nullptr, "Error string decoding PSN Net ID"},
        {"P:", false, 0, nullptr, "Error string decoding PSN Net ID"},
        // The text ends at a NUL: nothing is left of the id.
        {std::string("P:\0\0\0", 5), false, 0, nullptr, "Error string decoding PSN Net ID"},
        {std::string("0\0" "5", 3), true, NetIDType_None, "", nullptr},
        {"X:x1", true, NetIDType_XB1, "x1", nullptr},
        {"X:", false, 0, nullptr, "Error string decoding XB1 Net ID"},
        {"I:i1", true, NetIDType_IOS, "i1", nullptr},
        {"I:", false, 0, nullptr, "Error string decoding IOS Net ID"},
        {"R:0042", true, NetIDType_Rail, "42", nullptr},
        {"R:0", false, 0, nullptr, "Error string decoding Rail Net ID"},
        {"R:abc", false, 0, nullptr, "Error string decoding Rail Net ID"},
        {"Q:1", false, 0, nullptr, "Error string decoding unsupported Net ID type: 'Q'"},
        {"abc", false, 0, nullptr, "Error string decoding Steam Net ID"},
        {"7", true, NetIDType_Steam, "7", nullptr},
    };
    for (const Case& c : cases)
    {
        // A failed parse leaves what was there.
        NetID id;
        ASSERT_TRUE(id.FromString("P:before", 8));
        bool result = false;
        const std::string console = ParseLogged(id, c.text, result);
        EXPECT_EQ(result, c.parses) << c.text;
        if (c.parses)
        {
            EXPECT_EQ(id.mType, c.type) << c.text;
            EXPECT_STREQ(id.mText, c.idText) << c.text;
            EXPECT_EQ(console, "") << c.text;
        }
        else
        {
            EXPECT_EQ(id.mType, uint32_t(NetIDType_PSN)) << c.text;
            EXPECT_STREQ(id.mText, "before") << c.text;
            EXPECT_NE(console.find(std::string("]: ") + c.logged + "\n"), std::string::npos) << c.text << console;
        }
    }
}

TEST(NetID, TextFormCarriesThePrefixOfItsType)
{
    NetID id;
    EXPECT_EQ(id.ToString(), "");
    EXPECT_EQ(NetID::FromSteamID(0).ToString(), "");
    const NetID steam = NetID::FromSteamID(76561197960287930ull);
    EXPECT_EQ(steam.ToString(), "76561197960287930");
    EXPECT_EQ(steam.mSteamID, 76561197960287930ull);
    for (const char* text : {"P:abc", "R:42", "X:x1", "I:i1"})
    {
        ASSERT_TRUE(id.FromString(text, std::strlen(text)));
        EXPECT_EQ(id.ToString(), text);
    }
    // The Steam id stays with the identity through the other types' parses.
    NetID kept = steam;
    ASSERT_TRUE(kept.FromString("P:abc", 5));
    EXPECT_EQ(kept.mSteamID, 76561197960287930ull);
}

} // namespace
