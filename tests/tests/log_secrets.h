#pragma once
// What a network game's logs must never hold: Steam IDs of other users and lobbies, the tokens the Steam layer
// hands out, tickets and join codes. A number is looked for in each form a log line could give it: decimal
// and hexadecimal, padded to 16 digits or not, lower and upper case.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace programtest
{

inline std::vector<std::string> NumberTextForms(uint64_t value)
{
    std::vector<std::string> forms = {std::to_string(value)};
    for (const char* format : {"%016llx", "%016llX", "%llx", "%llX"})
    {
        char text[24];
        std::snprintf(text, sizeof(text), format, static_cast<unsigned long long>(value));
        forms.emplace_back(text);
    }
    return forms;
}

// Bytes as hexadecimal text in both cases.
inline std::vector<std::string> ByteTextForms(const std::vector<uint8_t>& bytes)
{
    std::string lower;
    std::string upper;
    for (const uint8_t byte : bytes)
    {
        char text[8];
        std::snprintf(text, sizeof(text), "%02x", unsigned(byte));
        lower += text;
        std::snprintf(text, sizeof(text), "%02X", unsigned(byte));
        upper += text;
    }
    return {lower, upper};
}

// The forms found in the text, each with what it stands for.
inline std::vector<std::string> SecretsIn(const std::string& text, const std::vector<std::string>& forms,
                                          const std::string& what)
{
    std::vector<std::string> found;
    for (const std::string& form : forms)
        if (!form.empty() && text.find(form) != std::string::npos)
            found.push_back(what + " as " + form);
    return found;
}

} // namespace programtest
