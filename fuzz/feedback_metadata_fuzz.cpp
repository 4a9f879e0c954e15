// The feedback metadata writer on arbitrary report texts: whatever the texts hold, its output is one JSON
// object that parses.

#include "mureonline/feedback_upload.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The input, cut at every 0xFE byte, fills the texts and lists in turn.
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < size; ++i)
    {
        if (data[i] == 0xFE)
            pieces.emplace_back();
        else
            pieces.back().push_back(static_cast<char>(data[i]));
    }
    size_t next = 0;
    const auto take = [&]() -> std::string { return next < pieces.size() ? pieces[next++] : std::string(); };

    FeedbackReport report;
    std::string* texts[] = {&report.game,        &report.userName,     &report.platform,    &report.version,
                            &report.emote,       &report.title,        &report.userMessage, &report.buildType,
                            &report.branch,      &report.fullstack,    &report.callstack,   &report.summaryLine,
                            &report.logFilename, &report.saveFilename, &report.screenshotFilename,
                            &report.sku,         &report.slackSummary, &report.crashAnnotator,
                            &report.crashAnnotatorBuildID};
    for (std::string* text : texts)
        *text = take();
    report.categories = {take(), take()};
    report.extraFilenames = {take()};
    report.build = size > 0 ? static_cast<int32_t>(data[0]) * 1000003 : -1;

    const std::string metadata = BuildFeedbackMetadata(report);
    const nlohmann::json parsed = nlohmann::json::parse(metadata, nullptr, false);
    if (!parsed.is_object())
        std::abort();
    return 0;
}
