/*
 * Pins the fixed words of the build description and checks that its derived values agree: version
 * number with text, date with timestamp, full line with its parts.
 */
#include "systemlib/build_info.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace
{

TEST(BuildInfo, FixedWordsOfTheBuild)
{
    EXPECT_STREQ(BuildInfo::GetProductName(), "Quorlan");
    EXPECT_STREQ(BuildInfo::GetBuildFlavor(), "release");
    EXPECT_STREQ(BuildInfo::GetConfiguration(), "PRODUCTION");
    EXPECT_STREQ(BuildInfo::GetPlatform(), "WIN32_STEAM");
    EXPECT_STREQ(BuildInfo::GetAppRegion(), "NONE");
    EXPECT_STREQ(BuildInfo::GetReleaseChannel(), "prod");
    // The text must be the plain decimal form of the number, without padding or prefix.
    EXPECT_EQ(std::to_string(BuildInfo::GetAppVersion()), BuildInfo::GetAppVersionString());
}

TEST(BuildInfo, BuildDateTextAndTimestampAgree)
{
    const std::string date = BuildInfo::GetBuildDateString();
    // "YYYY-MM-DD HH:MM:SS"
    const std::string shape = "dddd-dd-dd dd:dd:dd";
    // Fatal on a mismatch, since the loop below indexes the date by the shape's length.
    ASSERT_EQ(date.size(), shape.size()) << date;
    // A 'd' accepts one digit; the other characters must match exactly.
    for (size_t i = 0; i < shape.size(); ++i)
        EXPECT_TRUE(shape[i] == 'd' ? (date[i] >= '0' && date[i] <= '9') : date[i] == shape[i]) << date;
    const time_t stamp = BuildInfo::GetBuildTimestamp();
    tm utc{};
    // Broken down as UTC, so the result does not depend on the machine's time zone.
    gmtime_r(&stamp, &utc);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &utc);
    EXPECT_EQ(date, text);
}

TEST(BuildInfo, VersionLineNamesTheBuildWithSingleBlanks)
{
    const std::string expected = std::string("Quorlan release r") + BuildInfo::GetAppVersionString() +
                                 " WINDOWS PRODUCTION STEAM " + BuildInfo::GetBuildDateString();
    EXPECT_EQ(BuildInfo::GetVersionLine(), expected);
    // Built once; later calls hand out the same text.
    EXPECT_EQ(BuildInfo::GetVersionLine(), BuildInfo::GetVersionLine());
}

} // namespace
