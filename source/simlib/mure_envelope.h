#pragma once
// The envelope around every string the scripts persist: "MURE", the version as "%6d", a kind letter ('D'
// for a compressed payload, a blank for plain) and the payload. Text without the header reads back as it
// is, so hand-written files and those of older builds stay readable.

#include <lua.hpp>

#include <string>
#include <string_view>

// Bytes of the header that readers drop: "MURE", six version characters and the kind letter.
constexpr size_t kMureHeaderLength = 11;

// The enveloped text. The bytes are kept whole, zero bytes included: a text holding a zero byte is stored
// plainly even when compression is asked for, since the compressed form ends at the first zero byte.
std::string EncodeMureData(std::string_view text, bool compress);
// The text with the envelope removed and a compressed payload inflated; text without one unchanged.
std::string DecodeMureData(std::string_view text);
// As DecodeMureData, but text without an envelope is taken to be a bare compressed blob.
std::string DecodeMureUserFile(std::string_view text);
// Push the decoded text as one Lua string (DecodeMureData or DecodeMureUserFile). False, with nothing pushed,
// when there is no memory for it; nothing is raised and no exception thrown, so the caller can release its
// own objects before it reports the failure to the script.
bool PushDecodedMureData(lua_State* L, std::string_view text);
bool PushDecodedMureUserFile(lua_State* L, std::string_view text);
