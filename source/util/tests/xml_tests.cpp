/*
 * Checks reading typed values from XML attributes and parsing whole documents, including malformed
 * and very deeply nested ones. Parsing goes through XmlParse on a writable buffer, and a failure
 * must return false and leave the document without nodes. LogOf runs a piece of work under a
 * temporary logger that writes to a scratch folder and hands back the log text, so tests can look
 * for the messages. Nested and Repeat build documents of a chosen depth around the parser's limit.
 */
#include "util/xml_attributes.h"

#include "support/test_support.h"
#include "util/logger.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/init_sys.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace
{

TEST(XmlAttributes, TypedGettersReadTheFirstMatchingAttribute)
{
    // Has to stay alive and unchanged while the nodes are used: rapidxml parses in place, and
    // names and values point into this buffer.
    std::string text = R"(<atlas name="ui" w="512.5" h="-3" id="0x1F" oct="017" big="99999999999" neg="-1"
                              short="70000" empty="" w="7"/>)";
    rapidxml::xml_document<> document;
    ASSERT_TRUE(XmlParse(document, text.data()));
    const rapidxml::xml_node<>* node = document.first_node("atlas");
    ASSERT_NE(node, nullptr);

    float f = 0;
    EXPECT_TRUE(XmlGetFloatAttribute(node, "w", f));
    // The attribute w occurs twice, and the first one wins over the later 7.
    EXPECT_FLOAT_EQ(f, 512.5f);
    int32_t i = 0;
    EXPECT_TRUE(XmlGetIntAttribute(node, "h", i));
    EXPECT_EQ(i, -3);
    EXPECT_TRUE(XmlGetIntAttribute(node, "big", i));
    EXPECT_EQ(i, INT32_MAX);
    EXPECT_TRUE(XmlGetIntAttribute(node, "id", i));
    // Signed reading is decimal, so 0x1F stops at the x and gives 0, yet the getter still reports
    // success because the attribute exists.
    EXPECT_EQ(i, 0);
    int16_t s = 0;
    EXPECT_TRUE(XmlGetShortAttribute(node, "short", s));
    // The value is cut to its low 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(s, int16_t(70000 & 0xFFFF));

    const struct
    {
        const char* name;
        uint32_t value;
    } unsignedCases[] = {{"id", 31u}, {"oct", 15u}, {"big", UINT32_MAX}, {"neg", UINT32_MAX}, {"h", 0xFFFFFFFDu}};
    // Unsigned reading follows the prefix, so 0x1F is 31 and 017 is octal 15. Negative text wraps,
    // -3 to 2^32 - 3, and a value that is too large stops at the maximum.
    for (const auto& c : unsignedCases)
    {
        uint32_t u = 0;
        EXPECT_TRUE(XmlGetUIntAttribute(node, c.name, u)) << c.name;
        EXPECT_EQ(u, c.value) << c.name;
    }

    std::string value = "untouched";
    EXPECT_TRUE(XmlGetStringAttribute(node, "empty", value));
    EXPECT_EQ(value, "");
    // A null name matches the first attribute, here name="ui".
    EXPECT_TRUE(XmlGetStringAttribute(node, nullptr, value));
    EXPECT_EQ(value, "ui");

    // Names match exactly; a missing attribute or node leaves the output alone.
    value = "untouched";
    EXPECT_FALSE(XmlGetStringAttribute(node, "Name", value));
    EXPECT_FALSE(XmlGetStringAttribute(nullptr, "name", value));
    EXPECT_EQ(value, "untouched");
    f = 1.25f;
    EXPECT_FALSE(XmlGetFloatAttribute(node, "missing", f));
    EXPECT_EQ(f, 1.25f);
}

// What the work logs, through a logger of its own writing to a scratch folder.
std::string LogOf(const std::function<void()>& work)
{
    zarntest::TempDir dir;
    zarn::InitSys();
    // The mount gives the LOGGING: prefix its folder, so it must be in place before SetLogFile
    // opens a path that uses it.
    EXPECT_GE(zarn::MountDirectory(dir.Str().c_str(), "LOGGING", false), 0);
    {
        cLogger logger;
        logger.mConsoleThreshold = 3;
        logger.SetLogFile("LOGGING:xml_log.txt");
        gLogger = &logger;
        work();
        gLogger = nullptr;
    }
    const std::string log = dir.Read("xml_log.txt");
    zarn::UnmountAll();
    return log;
}

TEST(XmlParse, MalformedTextFailsCleanlyWithTheErrorLogged)
{
    const std::string log = LogOf(
        []
        {
            // Taking text by value gives each round its own writable copy for the parser.
            for (std::string text : {std::string("<atlas><region name=\"a\"></atlas>"), std::string("<a b=></a>"),
                                     std::string("no markup"), std::string("<unterminated")})
            {
                rapidxml::xml_document<> document;
                EXPECT_FALSE(XmlParse(document, text.data())) << text;
                EXPECT_EQ(document.first_node(), nullptr) << text;
            }
            // The document is usable again after a failure.
            rapidxml::xml_document<> document;
            std::string bad = "<x";
            EXPECT_FALSE(XmlParse(document, bad.data()));
            std::string good = "<x y=\"1\"/>";
            EXPECT_TRUE(XmlParse(document, good.data()));
            EXPECT_NE(document.first_node("x"), nullptr);
        });
    EXPECT_NE(log.find("]: expected >"), std::string::npos) << log;
    EXPECT_NE(log.find("]: expected <"), std::string::npos) << log;
}

std::string Repeat(const std::string& part, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += part;
    return text;
}

// Nested(2, "x") gives <a><a>x</a></a>, so depth counts the elements around the inner text, and
// elements inside it come on top.
std::string Nested(int depth, const std::string& inside = "")
{
    return Repeat("<a>", depth) + inside + Repeat("</a>", depth);
}

// The parser recurses once per nested element: deeper than its bound a document is refused before it is
// parsed, however the depth is hidden, and what only looks like nesting is not counted.
TEST(XmlParse, DocumentsNestedPastTheBoundAreRefusedAndTheRestParse)
{
    // The cases are built from the limit itself. The self-closing siblings sit inside limit - 1
    // elements and so just reach it, and the root r plus limit - 1 does the same. The quoted case
    // opens two elements per repeat, 2 * limit deep.
    const int limit = zarninternal::kXmlMaxDepth;
    const struct
    {
        const char* what;
        std::string text;
        bool parses;
    } cases[] = {
        {"at the bound", Nested(limit), true},
        {"one past the bound", Nested(limit + 1), false},
        {"100,000 deep", Nested(100000), false},
        {"100,000 opened, never closed", Repeat("<a>", 100000), false},
        {"self-closing siblings at the bound", Nested(limit - 1, std::string(1000, ' ') + "<b/><b/><b/>"), true},
        {"many siblings, each closed", "<r>" + Nested(limit - 1) + Nested(limit - 1) + Nested(limit - 1) + "</r>",
         true},
        {"\"/>\" inside quoted values closes nothing",
         Repeat("<a x=\"/>\"><a y='/>'>", limit) + Repeat("</a>", 2 * limit), false},
        {"markup inside comments, CDATA and declarations is no element",
         "<?xml version=\"1.0\"?><!DOCTYPE r [<!ELEMENT r ANY>]><r><!--" + Nested(limit + 5) + "--><![CDATA[" +
             Nested(limit + 5) + "]]>" + Nested(limit - 2) + "</r>",
         true},
    };
    for (const auto& c : cases)
    {
        // The cases are const, while the parser needs a buffer it may write to.
        std::string text = c.text;
        rapidxml::xml_document<> document;
        const bool parsed = XmlParse(document, text.data());
        EXPECT_EQ(parsed, c.parses) << c.what;
        if (!parsed)
            EXPECT_EQ(document.first_node(), nullptr) << c.what;
    }
}

TEST(XmlParse, ARefusedDeepDocumentIsLoggedUnderItsName)
{
    const std::string log = LogOf(
        []
        {
            std::string deep = Nested(5000);
            rapidxml::xml_document<> document;
            EXPECT_FALSE(XmlParse(document, deep.data(), "images/ui.xml"));
            deep = Nested(5000);
            EXPECT_FALSE(XmlParse(document, deep.data()));
        });
    // The name passed to XmlParse opens the message, and without one a general wording is used.
    // Both texts spell out 64, unlike the depths above, which follow kXmlMaxDepth.
    EXPECT_NE(log.find("images/ui.xml is refused: its XML nests elements deeper than 64 levels"), std::string::npos)
        << log;
    EXPECT_NE(log.find("XML text is refused: it nests elements deeper than 64 levels"), std::string::npos) << log;
}

} // namespace
