#pragma once
// Small questions to the running Steam client for reports and the scripts. They expect the Steam platform
// to have started; before that they answer as for a client without a user.

#include <cstdint>
#include <string>

// The installed beta branch; "default" on the public branch.
std::string GetSteamBetaName();
// The language code of the client's UI language ("en", "es-419"); null for a language without one.
const char* GetSteamLanguageCode();
// The button-glyph family of a gamepad ("xbox", "ps4", "ps5", "nxpro", "nxjoycon"); for other controllers
// SDL's name of the gamepad, or null when no open controller has the id.
const char* GetControllerTypeName(int32_t gamepadId);
// "<account number>@steam".
std::string GetSteamUserIdString();
// "<Unknown>" when the friends interface is not available.
std::string GetSteamPersonaName();
// "<account number>@steam:<persona>", with every double quote made a space: the user a report names.
std::string GetReportUserName();

namespace zarninternal
{

// The language code for a Steam language name; null when the table has none.
const char* LanguageCodeForSteamLanguage(const char* language);
// The glyph family of a Steam Input type; null for the types that fall back to the controller's name.
const char* ControllerFamilyForInputType(int32_t inputType);

} // namespace zarninternal
