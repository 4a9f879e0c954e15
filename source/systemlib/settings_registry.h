#pragma once
// Further ini documents by name ("agreements", "client", "local"). Callers treat a missing document as
// empty: reads give their default, writes are dropped.

#include "systemlib/simple_ini.h"

#include <map>
#include <memory>
#include <string>

class cSettingsRegistry
{
public:
    struct Document
    {
        CSimpleIniA ini;
        std::string filePath;
    };

    CSimpleIniA* GetAgreementsIni() const { return Find("agreements"); }
    CSimpleIniA* GetClientIni() const { return Find("client"); }
    CSimpleIniA* GetLocalIni() const { return Find("local"); }
    // The registry never writes its documents: false.
    bool SaveAgreementsIni() const;

    // Exact, case-sensitive name; null when the document is not held.
    CSimpleIniA* Find(const char* name) const;

private:
    std::map<std::string, std::unique_ptr<Document>> mDocuments;
};

extern cSettingsRegistry* gSettingsRegistry;
