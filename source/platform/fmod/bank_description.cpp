/*
 * Turns the text of a bank file into a BankDescription, or refuses it whole at the first line that
 * breaks a rule. ReadBankDescription loads the file under a size cap and hands the text to
 * ParseBankDescription, which cuts it into lines, demands the header and passes each entry to
 * ParseEntry. That picks a parser by the line's first word, and the parsers read the remaining
 * words as blank-separated fields. Entries gather in a local description that reaches the caller
 * only after the last line has passed.
 */
#include "platform/fmod/bank_description.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace fmodlayer
{

namespace
{

// A text shorter than the prefix compares unequal, so callers need no length check before they
// take substr past the prefix.
bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// The path must carry its kind's prefix and something after it.
bool IsPathOfKind(const std::string& path, const char* prefix)
{
    return StartsWith(path, prefix) && path.size() > std::char_traits<char>::length(prefix);
}

// The range is checked on the double, before narrowing to float, and `out` keeps its old value
// when the text is refused.
bool ParseNumber(const std::string& text, double low, double high, float& out)
{
    double value = 0.0;
    if (!ParseNumberInRange(text, low, high, value))
        return false;
    out = static_cast<float>(value);
    return true;
}

bool ParseLength(const std::string& text, float& out)
{
    return ParseNumber(text, 0.0, 1.0e6, out);
}

bool ParseDistance(const std::string& text, float& out)
{
    return ParseNumber(text, 0.0, 1.0e9, out);
}

bool ParseVolume(const std::string& text, float& out)
{
    return ParseNumber(text, 0.0, 10.0, out);
}

// Just the single characters "0" and "1" count; "true", "01" or an empty value is refused.
bool ParseFlag(const std::string& text, bool& out)
{
    if (text != "0" && text != "1")
        return false;
    out = text == "1";
    return true;
}

// Unlike IsPathOfKind, this accepts "bus:/" alone, because the master bus is a valid target.
bool IsBusPath(const std::string& path)
{
    return StartsWith(path, "bus:/");
}

// "bus=<path>" fields, each of a bus; with `settings`, what follows each bus up to the next are its settings.
bool ParseBusList(std::istringstream& fields, std::vector<std::string>* buses, std::vector<BusSetting>* settings)
{
    std::string field;
    while (fields >> field)
    {
        if (StartsWith(field, "bus=") && IsBusPath(field.substr(4)))
        {
            // Callers pass exactly one of the two lists: `buses` for a VCA, `settings` for a
            // snapshot.
            const size_t count = buses != nullptr ? buses->size() : settings->size();
            // Checked before the push, so sixteen buses pass and the seventeenth refuses the line.
            if (count >= kMaxNamedBuses)
                return false;
            if (buses != nullptr)
                buses->push_back(field.substr(4));
            else
                settings->push_back(BusSetting{field.substr(4)});
            continue;
        }
        // A VCA takes nothing but buses, and a snapshot's setting needs a bus before it; without
        // this, back() would be called on an empty list.
        if (settings == nullptr || settings->empty())
            return false;
        // Settings go to the bus named last: in "bus=bus:/SFX pause=1 bus=bus:/Music volume=0.5"
        // the pause is for SFX and the volume for Music. The reference is taken anew for each
        // field, since adding a bus may move the elements.
        BusSetting& setting = settings->back();
        if (StartsWith(field, "volume="))
        {
            if (!ParseVolume(field.substr(7), setting.volume))
                return false;
        }
        else if (StartsWith(field, "mute="))
        {
            if (!ParseFlag(field.substr(5), setting.mute))
                return false;
        }
        else if (StartsWith(field, "pause="))
        {
            if (!ParseFlag(field.substr(6), setting.pause))
                return false;
        }
        else
            return false;
    }
    return true;
}

// Fields may come in any order, so the range is judged once all are read, with defaults standing
// in for absent ones. "Weather min=2 max=5" is refused: its default stays 0, below the minimum.
bool ParseParameter(std::istringstream& fields, ParameterDescriptionData& parameter)
{
    if (!(fields >> parameter.name))
        return false;
    std::string field;
    while (fields >> field)
    {
        float* target = nullptr;
        size_t skip = 0;
        if (StartsWith(field, "min="))
            target = &parameter.minimum, skip = 4;
        else if (StartsWith(field, "max="))
            target = &parameter.maximum, skip = 4;
        else if (StartsWith(field, "default="))
            target = &parameter.defaultValue, skip = 8;
        // An unknown field leaves `target` null and is refused before `skip` is used.
        if (target == nullptr || !ParseNumber(field.substr(skip), -1.0e9, 1.0e9, *target))
            return false;
    }
    return parameter.minimum <= parameter.maximum && parameter.defaultValue >= parameter.minimum &&
           parameter.defaultValue <= parameter.maximum;
}

// The path comes first, then fields in any order; a repeated field overwrites the earlier one,
// except "param=", which adds a name.
bool ParseEvent(std::istringstream& fields, EventDescriptionData& event)
{
    if (!(fields >> event.path) || !IsPathOfKind(event.path, "event:/"))
        return false;
    std::string field;
    while (fields >> field)
    {
        if (StartsWith(field, "length="))
        {
            if (!ParseLength(field.substr(7), event.lengthSeconds))
                return false;
        }
        else if (field == "3d=1" || field == "3d=0")
            event.is3D = field == "3d=1";
        else if (StartsWith(field, "size="))
        {
            if (!ParseDistance(field.substr(5), event.soundSize))
                return false;
        }
        else if (StartsWith(field, "min="))
        {
            if (!ParseDistance(field.substr(4), event.minDistance))
                return false;
        }
        else if (StartsWith(field, "max="))
        {
            if (!ParseDistance(field.substr(4), event.maxDistance))
                return false;
        }
        else if (StartsWith(field, "bus="))
        {
            event.bus = field.substr(4);
            if (!IsBusPath(event.bus))
                return false;
        }
        else if (StartsWith(field, "sound="))
        {
            event.sound = field.substr(6);
            if (!IsSafeSoundPath(event.sound))
                return false;
        }
        else if (StartsWith(field, "loop="))
        {
            if (!ParseFlag(field.substr(5), event.loop))
                return false;
        }
        else if (StartsWith(field, "volume="))
        {
            if (!ParseVolume(field.substr(7), event.volume))
                return false;
        }
        else if (StartsWith(field, "param=") && field.size() > 6)
        {
            if (event.parameters.size() >= kMaxEventParameters)
                return false;
            event.parameters.push_back(field.substr(6));
        }
        else
            return false;
    }
    // Compared last because either distance may be left at its default: "min=30" alone fails
    // against the default maximum of 20.
    return event.minDistance <= event.maxDistance;
}

// One path and nothing after it; the prefix alone only where it names something (the master bus "bus:/").
bool ParsePathOnly(std::istringstream& fields, const char* prefix, std::vector<std::string>& into,
                   bool prefixAlone = false)
{
    std::string path;
    std::string extra;
    // The second read has to fail: another word on the line makes the entry invalid.
    if (!(fields >> path) || (fields >> extra))
        return false;
    // A null prefix, used for "string" lines, lets any single word through.
    if (prefix != nullptr && !IsPathOfKind(path, prefix) && !(prefixAlone && path == prefix))
        return false;
    into.push_back(path);
    return true;
}

// Each kind is parsed into locals and added to the bank only when its whole line is valid. An
// unknown first word is an error, not a line to skip.
bool ParseEntry(const std::string& line, BankDescription& bank)
{
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "event")
    {
        EventDescriptionData event;
        if (!ParseEvent(fields, event))
            return false;
        bank.events.push_back(std::move(event));
        return true;
    }
    if (kind == "bus")
        return ParsePathOnly(fields, "bus:/", bank.buses, true);
    if (kind == "vca")
    {
        std::string path;
        std::vector<std::string> buses;
        if (!(fields >> path) || !IsPathOfKind(path, "vca:/") || !ParseBusList(fields, &buses, nullptr))
            return false;
        // Path and bus list are pushed together, even when the list is empty, so that one index
        // serves both vectors.
        bank.vcas.push_back(path);
        bank.vcaBuses.push_back(std::move(buses));
        return true;
    }
    if (kind == "snapshot")
    {
        std::string path;
        std::vector<BusSetting> settings;
        if (!(fields >> path) || !IsPathOfKind(path, "snapshot:/") || !ParseBusList(fields, nullptr, &settings))
            return false;
        // The same pairing holds here: snapshotSettings[i] belongs to snapshots[i].
        bank.snapshots.push_back(path);
        bank.snapshotSettings.push_back(std::move(settings));
        return true;
    }
    if (kind == "parameter")
    {
        ParameterDescriptionData parameter;
        if (!ParseParameter(fields, parameter))
            return false;
        bank.parameters.push_back(std::move(parameter));
        return true;
    }
    if (kind == "string")
        return ParsePathOnly(fields, nullptr, bank.strings);
    return false;
}

bool IsBlankOrComment(const std::string& line)
{
    // Counting '\r' as blank lets an empty line with a CRLF ending pass as empty.
    const size_t first = line.find_first_not_of(" \t\r");
    return first == std::string::npos || line[first] == '#';
}

} // namespace

bool ParseNumberInRange(const std::string& text, double low, double high, double& out)
{
    // strtod would read an empty text as 0 with `end` on the terminator, which the test below
    // would accept.
    if (text.empty())
        return false;
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // look like a failure.
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Refuses trailing characters ("1.5x"), overflow ("1e999") and the words "inf" and "nan",
    // which strtod itself understands.
    if (errno != 0 || end == nullptr || *end != '\0' || !std::isfinite(value) || value < low || value > high)
        return false;
    out = value;
    return true;
}

bool IsSafeSoundPath(const std::string& path)
{
    if (path.empty() || path.size() > kMaxSoundPathLength || path[0] == '/')
        return false;
    // The cast keeps bytes of 0x80 and above, as in UTF-8 names, from turning negative where char
    // is signed and being taken for control characters.
    for (const char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '\\')
            return false;
    size_t start = 0;
    // The test is <= so that a trailing slash is caught: for "a/" the last round starts at 2, the
    // size, and finds an empty part.
    while (start <= path.size())
    {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

FMOD_RESULT ParseBankDescription(const std::string& text, BankDescription& out)
{
    out = BankDescription();
    BankDescription bank;
    bool headerSeen = false;
    size_t start = 0;
    // An empty text still gives one round with an empty line, as does the end of a text that
    // closes with a newline; both are skipped as blank.
    while (start <= text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        // Measured before the line is copied, and a '\r' at its end counts.
        if (end - start > kMaxBankLineLength)
            return FMOD_ERR_FORMAT;
        std::string line = text.substr(start, end - start);
        // Moved on before any `continue` below, or a skipped line would be read forever.
        start = end + 1;
        // Applies to comment lines too. A zero byte would end a number early for strtod, hiding
        // what follows it.
        if (line.find('\0') != std::string::npos)
            return FMOD_ERR_FORMAT;
        if (IsBlankOrComment(line))
            continue;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!headerSeen)
        {
            std::istringstream fields(line);
            std::string word;
            std::string version;
            std::string extra;
            if (!(fields >> word >> version) || word != "bank" || version != "1" || (fields >> extra))
                return FMOD_ERR_FORMAT;
            headerSeen = true;
            continue;
        }
        if (!ParseEntry(line, bank))
            return FMOD_ERR_FORMAT;
    }
    // A text of nothing but blanks and comments is no bank.
    if (!headerSeen)
        return FMOD_ERR_FORMAT;
    out = std::move(bank);
    return FMOD_OK;
}

FMOD_RESULT ReadBankDescription(const char* diskPath, BankDescription& out)
{
    out = BankDescription();
    if (diskPath == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    std::FILE* file = std::fopen(diskPath, "rb");
    if (file == nullptr)
        return FMOD_ERR_FILE_NOTFOUND;
    std::string text;
    char buffer[4096];
    bool failed = false;
    while (true)
    {
        const size_t got = std::fread(buffer, 1, sizeof(buffer), file);
        if (got > 0)
        {
            // Tested before appending, so `text` never grows past the limit; a file of exactly
            // that size is still accepted.
            if (text.size() + got > kMaxBankFileSize)
            {
                failed = true;
                break;
            }
            text.append(buffer, got);
        }
        // A short read means the end or an error, and ferror tells which. When the size is a
        // multiple of 4096, one more read returns 0 and ends the loop.
        if (got < sizeof(buffer))
        {
            failed = std::ferror(file) != 0;
            break;
        }
    }
    std::fclose(file);
    if (failed)
        return FMOD_ERR_FILE_BAD;
    return ParseBankDescription(text, out);
}

} // namespace fmodlayer
