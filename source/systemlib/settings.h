#pragma once
// The machine-local settings: one ini document ("SETTINGS:settings.ini") with typed queries. Sections and
// keys compare case-insensitively; a key holds one value. Used from the main thread only.

#include "systemlib/simple_ini.h"

#include <cstdint>

class cSettings
{
public:
    cSettings();

    // Merges the file into the document. False when it cannot be read or does not parse; the document
    // then keeps what it had.
    bool Load(const char* virtualPath);
    // Writes a temporary file beside the target and moves it over the old one, so a failed save leaves the
    // previous file whole. False when any step fails.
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

    CSimpleIniA mDocument;
};

// Created by the pre-initialisation callback once the "SETTINGS" mount exists; null before.
extern cSettings* gSettings;
