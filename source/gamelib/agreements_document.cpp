/*
 * Turns the text of a consent setting into a yes, a no or neither by looking at its first one or
 * two characters.
 */
#include "gamelib/agreements_document.h"

#include <cstring>

namespace agreements
{

Consent ReadConsent(const char* value)
{
    // Null needs its own test; empty text falls to the default through its terminating zero.
    if (value == nullptr)
        return Consent::Unrecognised;
    switch (value[0])
    {
    case '0':
    case 'f':
    case 'F':
    case 'n':
    case 'N':
        return Consent::Refused;
    case '1':
    case 't':
    case 'T':
    case 'y':
    case 'Y':
        return Consent::Given;
    case 'o':
    case 'O':
        if (value[1] == 'f' || value[1] == 'F')
            return Consent::Refused;
        if (value[1] == 'n' || value[1] == 'N')
            return Consent::Given;
        return Consent::Unrecognised;
    default:
        return Consent::Unrecognised;
    }
}

} // namespace agreements
