#include "util/xml_attributes.h"

#include "support/test_support.h"
#include "util/logger.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/init_sys.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace
{

TEST(XmlAttributes, TypedGettersReadTheFirstMatchingAttribute)
{
    std::string text = R"(<atlas name="ui" w="512.5" h="-3" id="0x1F" oct="017" big="99999999999" neg="-1"
                              short="70000" empty="" w="7"/>)";
    rapidxml::xml_document<> document;
    ASSERT_TRUE(XmlParse(document, text.data()));
    const rapidxml::xml_node<>* node = document.first_node("atlas");
    ASSERT_NE(node, nullptr);

    float f = 0;
    EXPECT_TRUE(XmlGetFloatAttribute(node, "w", f));
    EXPECT_FLOAT_EQ(f, 512.5f);
    int32_t i = 0;
    EXPECT_TRUE(XmlGetIntAttribute(node, "h", i));
    EXPECT_EQ(i, -3);
    EXPECT_TRUE(XmlGetIntAttribute(node, "big", i));
    EXPECT_EQ(i, INT32_MAX);
    EXPECT_TRUE(XmlGetIntAttribute(node, "id", i));
    EXPECT_EQ(i, 0);
    int16_t s = 0;
    EXPECT_TRUE(XmlGetShortAttribute(node, "short", s));
    EXPECT_EQ(s, int16_t(70000 & 0xFFFF));

    const struct
    {
        const char* name;
        uint32_t value;
    } unsignedCases[] = {{"id", 31u}, {"oct", 15u}, {"big", UINT32_MAX}, {"neg", UINT32_MAX}, {"h", 0xFFFFFFFDu}};
    for (const auto& c : unsignedCases)
    {
        uint32_t u = 0;
        EXPECT_TRUE(XmlGetUIntAttribute(node, c.name, u)) << c.name;
        EXPECT_EQ(u, c.value) << c.name;
    }

    std::string value = "untouched";
    EXPECT_TRUE(XmlGetStringAttribute(node, "empty", value));
    EXPECT_EQ(value, "");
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

TEST(XmlParse, MalformedTextFailsCleanlyWithTheErrorLogged)
{
    zarntest::TempDir dir;
    zarn::InitSys();
    ASSERT_GE(zarn::MountDirectory(dir.Str().c_str(), "LOGGING", false), 0);
    {
        cLogger logger;
        logger.mConsoleThreshold = 3;
        logger.SetLogFile("LOGGING:xml_log.txt");
        gLogger = &logger;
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
        gLogger = nullptr;
    }
    const std::string log = dir.Read("xml_log.txt");
    EXPECT_NE(log.find("]: expected >"), std::string::npos) << log;
    EXPECT_NE(log.find("]: expected <"), std::string::npos) << log;
    zarn::UnmountAll();
}

} // namespace
