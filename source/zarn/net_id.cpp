/*
 * Converts network ids to and from text. A Steam id is a bare decimal number, and the other kinds
 * carry a letter and a colon in front, as in "P:name". ToString writes the same prefixes that
 * FromString reads. A Steam id is kept both as a number and as text, while the others are set
 * through their text.
 */
#include "zarn/net_id.h"

#include "util/logger.h"
#include "util/parse_number.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace
{

void LogParseError(const char* text)
{
    if (gLogger != nullptr)
        gLogger->Print(LogLevel_Normal, LogChannel_General, text);
}

void SetText(NetID& id, const char* text, size_t length)
{
    // Clearing the whole buffer removes the rest of a longer earlier text, and the copy stops one
    // byte short so that a terminator remains.
    std::memset(id.mText, 0, sizeof(id.mText));
    std::memcpy(id.mText, text, std::min(length, sizeof(id.mText) - 1));
}

} // namespace

NetID NetID::FromSteamID(uint64_t steamId)
{
    NetID id;
    if (steamId == 0)
        return id;
    id.mType = NetIDType_Steam;
    std::snprintf(id.mText, sizeof(id.mText), "%" PRIu64, steamId);
    id.mSteamID = steamId;
    return id;
}

// Empty text and "0" succeed and give the default id. Failures return before any member is
// written, so the object keeps its former value.
bool NetID::FromString(const char* text, size_t length)
{
    // The text form travels as a C string: a NUL ends it, so "P:" followed by NULs is no PSN id.
    if (text != nullptr)
        length = strnlen(text, length);
    if (text == nullptr || length == 0 || (length == 1 && text[0] == '0'))
    {
        *this = NetID();
        return true;
    }
    // The id must fit the text with its terminator.
    const size_t idLength = length >= 2 ? length - 2 : 0;
    // A prefix with nothing after it, such as "P:", has length 0 and is refused like one that is
    // too long.
    const bool idFits = idLength >= 1 && idLength <= kTextSize - 1;
    if (length >= 2 && text[1] == ':')
    {
        const char* idText = text + 2;
        switch (text[0])
        {
        case 'I':
        case 'P':
        case 'X':
        {
            if (!idFits)
            {
                LogParseError(text[0] == 'I'   ? "Error string decoding IOS Net ID"
                              : text[0] == 'P' ? "Error string decoding PSN Net ID"
                                               : "Error string decoding XB1 Net ID");
                return false;
            }
            mType = text[0] == 'I' ? NetIDType_IOS : text[0] == 'P' ? NetIDType_PSN : NetIDType_XB1;
            SetText(*this, idText, idLength);
            return true;
        }
        case 'R':
        {
            // The copy supplies the terminator that ParseUInt64 needs, as the caller's text may
            // end at its length without one. A result of 0 counts as failure.
            const std::string idCopy(idText, idLength);
            const uint64_t number = idFits ? ParseUInt64(idCopy.c_str()) : 0;
            if (number == 0)
            {
                LogParseError("Error string decoding Rail Net ID");
                return false;
            }
            mType = NetIDType_Rail;
            // Stores the parsed number printed back, not the characters that were given.
            std::snprintf(mText, sizeof(mText), "%" PRIu64, number);
            return true;
        }
        default:
            LogPrintf(LogLevel_Normal, LogChannel_General,
                                "Error string decoding unsupported Net ID type: '%c'", text[0]);
            return false;
        }
    }
    // Without a colon in second place the whole text has to be a Steam number.
    const std::string copy(text, length);
    const uint64_t number = ParseUInt64(copy.c_str());
    if (number == 0)
    {
        LogParseError("Error string decoding Steam Net ID");
        return false;
    }
    *this = FromSteamID(number);
    return true;
}

std::string NetID::ToString() const
{
    // strnlen keeps the read inside the buffer even if no terminator were found.
    const std::string text(mText, strnlen(mText, sizeof(mText)));
    switch (mType)
    {
    case NetIDType_Steam:
        return text;
    case NetIDType_PSN:
        return "P:" + text;
    case NetIDType_Rail:
        return "R:" + text;
    case NetIDType_XB1:
        return "X:" + text;
    case NetIDType_IOS:
        return "I:" + text;
    default:
        // An empty string reads back through FromString as the default id.
        return std::string();
    }
}
