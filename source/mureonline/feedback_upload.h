#pragma once
// The feedback upload's own pieces: the metadata document, written by hand in its fixed member order, and
// the multipart body that carries the token, the metadata and the archive.

#include "mureonline/feedback_report.h"

#include <sstream>
#include <string>
#include <vector>

// Backslash escapes for the quote, the slash, the backslash and the five named control bytes; every other
// control byte as \u00XX and every byte that is not part of valid UTF-8 as \ufffd, so that the document
// always parses.
std::string JsonEscape(const std::string& text);
// "name": "value", (the value up to its first NUL byte); nothing for an empty value.
void WriteJsonField(std::ostringstream& stream, const char* name, const std::string& value);
// "name": ["a", "b"], ; nothing for an empty list.
void WriteJsonList(std::ostringstream& stream, const char* name, const std::vector<std::string>& values);
std::string BuildFeedbackMetadata(const FeedbackReport& report);

// "xxxxxxxxxxxxxxxxxxxx" and the seconds given, counted up while the text occurs in any part.
std::string ChooseMultipartBoundary(uint64_t seconds, const std::vector<const std::string*>& parts);
// The parts loginToken (when there is a token), metadata and archiveFile, each line ended by CR LF.
std::string BuildFeedbackBody(const std::string& boundary, const std::string& loginToken, const std::string& metadata,
                              const std::string& archive);
