#pragma once
// Opening a web page for the scripts: in the Steam overlay when asked and available, else with the desktop's
// opener. Only http and https addresses are opened; the opener gets the address as one argument of its
// argument vector (no shell ever sees it).

// True for "http://" or "https://" (any case) followed by a host part, with no blanks or control characters.
bool IsWebUrl(const char* text);
void VisitURL(const char* url, bool useOverlay);
