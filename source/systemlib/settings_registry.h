#pragma once
// Further ini documents by name ("agreements", "client", "local"). Callers treat a missing document as
// empty: reads give their default, writes are dropped. A document is kept by its owner (the game keeps the
// agreements file it reads at start-up) and attached here with the function that writes it, so that every
// reader and writer shares the owner's one copy.

#include "systemlib/simple_ini.h"

#include <functional>
#include <map>
#include <string>

class cSettingsRegistry
{
public:
    // Writes the document to its file; true when it was written.
    using SaveFunction = std::function<bool()>;

    CSimpleIniA* GetAgreementsIni() const { return Find("agreements"); }
    CSimpleIniA* GetClientIni() const { return Find("client"); }
    CSimpleIniA* GetLocalIni() const { return Find("local"); }
    // Writes the agreements document through its owner; false when none is attached or the write failed.
    bool SaveAgreementsIni() const;

    // Exact, case-sensitive name; null when the document is not held.
    CSimpleIniA* Find(const char* name) const;

    // The document stays its owner's and must outlive the attachment; a later attachment under the name
    // replaces it. The save function may be empty: such a document is never written from here.
    void AttachDocument(const char* name, CSimpleIniA* ini, SaveFunction save);
    void DetachDocument(const char* name);

private:
    struct Document
    {
        CSimpleIniA* ini = nullptr;
        SaveFunction save;
    };

    std::map<std::string, Document> mDocuments;
};

extern cSettingsRegistry* gSettingsRegistry;
