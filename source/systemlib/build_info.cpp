/*
 * Answers what build is running: fixed names, the revision and archive sizes given by the build,
 * and the time of compilation. The date and time texts of the compiler are parsed once, at compile
 * time, into kBuildTime, from which both the readable date and the timestamp are made. Texts put
 * together at run time are kept in function statics, so the pointers returned stay valid.
 */
#include "systemlib/build_info.h"

#include <cstdio>
#include <cstring>
#include <string>

// Supplied by the release build (e.g. -DZARN_APP_VERSION=5123); a development build is revision -1.
#ifndef ZARN_APP_VERSION
#define ZARN_APP_VERSION -1
#endif
#ifndef ZARN_DATA_ZIP_SIZE
#define ZARN_DATA_ZIP_SIZE 0
#endif
#ifndef ZARN_DATA_SCRIPTS_ZIP_SIZE
#define ZARN_DATA_SCRIPTS_ZIP_SIZE 0
#endif

namespace
{

struct BuildTime
{
    int year, month, day, hour, minute, second;
};

// __DATE__ is "Mmm dd yyyy" (day padded with a blank), __TIME__ "hh:mm:ss".
constexpr BuildTime ParseBuildTime(const char* date, const char* time)
{
    // Three letters for each month: "Mar" matches at offset 6, where m is 2, and gives 3. Text
    // that matches nothing stays January.
    constexpr const char* kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
    int month = 1;
    for (int m = 0; m < 12; ++m)
        if (date[0] == kMonths[m * 3] && date[1] == kMonths[m * 3 + 1] && date[2] == kMonths[m * 3 + 2])
            month = m + 1;
    // Anything but a digit counts as 0, which is what makes a padded day work: " 7" gives 0 * 10 +
    // 7.
    auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : 0; };
    BuildTime t{};
    t.month = month;
    t.day = digit(date[4]) * 10 + digit(date[5]);
    t.year = digit(date[7]) * 1000 + digit(date[8]) * 100 + digit(date[9]) * 10 + digit(date[10]);
    t.hour = digit(time[0]) * 10 + digit(time[1]);
    t.minute = digit(time[3]) * 10 + digit(time[4]);
    t.second = digit(time[6]) * 10 + digit(time[7]);
    return t;
}

// The moment this source file was compiled, so a build that does not recompile it keeps the older
// time.
constexpr BuildTime kBuildTime = ParseBuildTime(__DATE__, __TIME__);

// Days since 1970-01-01 of a proleptic Gregorian date.
constexpr int64_t DaysFromCivil(int year, int month, int day)
{
    // Years are counted from March, which puts the leap day at the very end; January and February
    // belong to the year before.
    year -= month <= 2 ? 1 : 0;
    // Rounds down for negative years too, where plain division would round towards zero: -1
    // becomes -400 / 400, era -1.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days. For 1970-01-01 the year becomes 1969, era 4, year of
    // era 369 and day of year 306, so 584388 + 135080 - 719468 gives 0.
    return era * 146097 + dayOfEra - 719468;
}

} // namespace

namespace BuildInfo
{

const char* GetProductName()
{
    return "Quorlan";
}

const char* GetBuildFlavor()
{
    return "release";
}

const char* GetConfiguration()
{
    return "PRODUCTION";
}

const char* GetPlatform()
{
    return "WIN32_STEAM";
}

const char* GetAppRegion()
{
    return "NONE";
}

const char* GetReleaseChannel()
{
    return "prod";
}

int32_t GetAppVersion()
{
    return ZARN_APP_VERSION;
}

const char* GetAppVersionString()
{
    // Built on the first call and kept; without a build-supplied revision the text is "-1".
    static const std::string sText = std::to_string(GetAppVersion());
    return sText.c_str();
}

const char* GetBuildDateString()
{
    static const std::string sText = []
    {
        char text[32];
        std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", kBuildTime.year, kBuildTime.month,
                      kBuildTime.day, kBuildTime.hour, kBuildTime.minute, kBuildTime.second);
        return std::string(text);
    }();
    return sText.c_str();
}

int32_t GetBuildTimestamp()
{
    // The compiler's clock is local time; it is taken as UTC, an error of at most the zone offset.
    const int64_t days = DaysFromCivil(kBuildTime.year, kBuildTime.month, kBuildTime.day);
    // The day count is 64-bit, so the sum is formed without overflow and narrowed at the end; the
    // result fits 32 bits until January 2038.
    return int32_t(days * 86400 + kBuildTime.hour * 3600 + kBuildTime.minute * 60 + kBuildTime.second);
}

int32_t GetDataZipSize()
{
    return ZARN_DATA_ZIP_SIZE;
}

int32_t GetDataScriptsZipSize()
{
    return ZARN_DATA_SCRIPTS_ZIP_SIZE;
}

const char* GetVersionLine()
{
    // The constructor fills the buffer on the first call only. For revision 5123 the middle reads
    // "r5123 WINDOWS PRODUCTION", and a line over 127 characters would be cut, not overrun.
    static const struct VersionLine
    {
        char text[128];
        VersionLine()
        {
            std::snprintf(text, sizeof(text), "%s %s r%s WINDOWS %s %s %s", GetProductName(), GetBuildFlavor(),
                          GetAppVersionString(), GetConfiguration(), "STEAM", GetBuildDateString());
        }
    } sLine;
    return sLine.text;
}

} // namespace BuildInfo
