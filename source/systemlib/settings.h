#pragma once
// The machine-local settings: one ini document ("SETTINGS:settings.ini") with typed queries. Sections and
// keys compare case-insensitively; a key holds one value. Used from the main thread only.

#include "systemlib/simple_ini.h"

#include <cstdint>
#include <string>

class cSettings
{
public:
    cSettings();

    // Merges the file into the document. False when it cannot be read or does not parse; the document
    // then keeps what it had. A file that is not ini text (a zero byte, a line that is no ini line) is moved
    // aside to "<path>.bad" with a log line, so that the next save does not replace what the player had.
    bool Load(const char* virtualPath);
    // Writes a temporary file beside the target and moves it over the old one, so a failed save leaves the
    // previous file whole. False when any step fails, and for a path whose unreadable file could not be moved
    // aside.
    bool Save(const char* virtualPath);
    // The whole document to the log.
    void Print();

    // Null section or key, a missing or empty value, or one that does not read as the type: the default.
    bool GetBool(const char* section, const char* key, bool defaultValue) const;
    int32_t GetInt(const char* section, const char* key, int32_t defaultValue) const;
    void SetInt(const char* section, const char* key, int32_t value);

    CSimpleIniA& GetDocument() { return mDocument; }

private:
    const char* FindValue(const char* section, const char* key) const;
    void SetAside(const char* virtualPath);

    CSimpleIniA mDocument;
    // A file that was not readable and is still in its place; never saved over.
    std::string mUnreadablePath;
};

// Created by the pre-initialisation callback once the "SETTINGS" mount exists; null before.
extern cSettings* gSettings;
