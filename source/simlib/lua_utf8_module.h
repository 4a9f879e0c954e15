#pragma once
// The "lua-utf8" module of the host states, preloaded (require "lua-utf8"): the string functions that
// scripts need on UTF-8 text, counting in characters instead of bytes, on the text utilities' UTF-8
// routines. Texts are read up to their first zero byte.
//
//   len(s)                 number of characters
//   sub(s, i [, j])        characters i to j, as string.sub counts (negative from the end, j defaults to -1)
//   char(...)              the UTF-8 text of the code points
//   codepoint(s [, i [, j]]), byte(...)   code points of characters i to j (j defaults to i)
//   upper(s), lower(s)     ASCII and Latin-1 letters converted
//   reverse(s)             the characters in reverse order
//   codes(s)               iterator of (byte position, code point)

#include <lua.hpp>

int OpenLuaUtf8Module(lua_State* L);
