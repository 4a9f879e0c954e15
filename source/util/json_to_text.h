#pragma once
// JSON rendered as indented plain text for the start-up log.

#include <string>

// "" when the text is not valid JSON.
std::string JsonToText(const char* jsonText);
