/*
 * Reads the layer's settings from environment variables into one process-wide copy and answers
 * questions from it. RefreshKnobs() replaces the copy field by field, and GetKnobs() fills it on
 * first use, so the order of the first calls does not matter. CallFails() searches the list of
 * calls that are to fail.
 */
#include "platform/fmod/fmod_knobs.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace fmodlayer
{

namespace
{

Knobs sKnobs;
bool sRead = false;

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Trims blanks and tabs and drops empty items: " a, ,b" gives "a" and "b", and an empty text gives
// an empty list.
std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size())
    {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        std::string item = text.substr(start, end - start);
        const size_t first = item.find_first_not_of(" \t");
        const size_t last = item.find_last_not_of(" \t");
        if (first != std::string::npos)
            out.push_back(item.substr(first, last - first + 1));
        start = end + 1;
    }
    return out;
}

// Returns -1 for text that is not wholly a number from 0 to 60000: "16.5" gives 16.5, while "16ms"
// and "-3" give -1.
double StepFromText(const std::string& text)
{
    if (text.empty())
        return -1.0;
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || end == nullptr || *end != '\0' || !std::isfinite(value) || value < 0.0 || value > 60000.0)
        return -1.0;
    return value;
}

} // namespace

std::vector<std::string> DriversFromText(const std::string& text)
{
    std::vector<std::string> drivers = SplitList(text);
    if (drivers.empty())
        drivers.push_back("Silent output");
    return drivers;
}

bool RefreshKnobs()
{
    const std::string driversText = Environment("ZARN_FMOD_DRIVERS");
    // The first read has nothing to compare with and so reports no change.
    const bool changed = sRead && driversText != sKnobs.driversText;
    sKnobs.failingCalls = SplitList(Environment("ZARN_FMOD_FAIL"));
    sKnobs.driversText = driversText;
    sKnobs.drivers = DriversFromText(driversText);
    sKnobs.fixedStepMs = StepFromText(Environment("ZARN_FMOD_UPDATE_STEP_MS"));
    sKnobs.journalPath = Environment("ZARN_FMOD_JOURNAL");
    sRead = true;
    return changed;
}

const Knobs& GetKnobs()
{
    if (!sRead)
        RefreshKnobs();
    return sKnobs;
}

bool CallFails(const char* call)
{
    const Knobs& knobs = GetKnobs();
    if (knobs.failingCalls.empty())
        return false;
    for (const std::string& failing : knobs.failingCalls)
        if (failing == call)
            return true;
    return false;
}

} // namespace fmodlayer
