#pragma once
// One report for the feedback service (player feedback or a Lua-error report): the texts of its metadata
// document, the zip archive of its files, and who hears how the upload went.

#include "mureonline/http_client.h"

#include <cstdint>
#include <string>
#include <vector>

struct FeedbackReport
{
    std::string loginToken; // only ever sent in its own form part
    std::string game;
    std::string userName;
    std::string platform;
    std::string version;
    std::string emote;
    std::string title;
    std::string userMessage;
    std::vector<std::string> categories;
    int32_t build = -1;
    std::string buildType;
    std::string branch;
    std::string fullstack;
    std::string callstack;
    std::string summaryLine;
    std::string logFilename;
    std::string saveFilename;
    std::string screenshotFilename;
    std::vector<std::string> extraFilenames;
    std::string sku;
    std::string slackSummary;
    std::string crashAnnotator;
    std::string crashAnnotatorBuildID;
    std::string archive;
    HttpClient::Callback callback = nullptr;
    void* userData = nullptr;
};
