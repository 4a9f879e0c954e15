/*
 * Turns a FeedbackReport into a multipart POST and hands it to the HTTP worker. The report's texts
 * first become a hand-written JSON object, in which the field and list writers leave a trailing
 * comma for BuildFeedbackMetadata to close. A boundary is then picked that occurs in none of the
 * variable parts, so that step has to follow the metadata and precede the body. SubmitFeedback
 * runs the steps in that order and returns the metadata whether or not a request was queued.
 * Nothing is kept between calls.
 */
#include "mureonline/feedback_upload.h"

#include "mureonline/mure_online.h"
#include "mureonline/online_service_settings.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>

namespace
{

// Bounds the whole transfer, the sending of the archive included, because the worker passes it on
// as CURLOPT_TIMEOUT.
constexpr int32_t kUploadTimeoutSeconds = 120;

// The length of the valid UTF-8 sequence at the position, or 0 when the bytes there are none.
size_t Utf8SequenceLength(const std::string& text, size_t at)
{
    // Plain char may be signed; without the cast a byte such as 0xE2 could be negative and fail
    // the range tests below.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    uint32_t minimum = 0;
    uint32_t code = 0;
    // C0 and C1 are no leads because they could only spell codes below 0x80, and F5 upwards would
    // exceed 0x10FFFF. The minimum is the smallest code that really needs the length.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, minimum = 0x80, code = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, minimum = 0x800, code = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, minimum = 0x10000, code = lead & 0x07;
    else
        return 0;
    // Tested before any continuation byte is read, so a sequence cut off by the end of the text
    // counts as invalid.
    if (at + length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i)
    {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and ends as
        // 0x20AC.
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // Refuses overlong forms (E0 80 80 gives 0, below 0x800), surrogates, and codes past the
    // Unicode range (F4 90 80 80 gives 0x110000).
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

std::string JsonEscape(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    // The loop header has no step: single bytes advance at the bottom, while the UTF-8 branches
    // advance by themselves and continue.
    for (size_t at = 0; at < text.size();)
    {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        switch (c)
        {
        case '\b': escaped += "\\b"; break;
        case '\t': escaped += "\\t"; break;
        case '\n': escaped += "\\n"; break;
        case '\f': escaped += "\\f"; break;
        case '\r': escaped += "\\r"; break;
        case '"': escaped += "\\\""; break;
        case '/': escaped += "\\/"; break;
        case '\\': escaped += "\\\\"; break;
        default:
            if (c < 0x20 || c == 0x7F)
            {
                // The escape takes six characters and the NUL, so seven of the eight bytes are
                // used.
                char code[8];
                std::snprintf(code, sizeof(code), "\\u%04x", c);
                escaped += code;
            }
            else if (c >= 0x80)
            {
                const size_t length = Utf8SequenceLength(text, at);
                if (length == 0)
                {
                    escaped += "\\ufffd";
                    ++at;
                    continue;
                }
                escaped.append(text, at, length);
                at += length;
                continue;
            }
            else
                escaped.push_back(static_cast<char>(c));
        }
        ++at;
    }
    return escaped;
}

void WriteJsonField(std::ostringstream& stream, const char* name, const std::string& value)
{
    // Going through c_str() cuts the value at its first NUL, and the emptiness test comes after
    // the cut: a value that starts with NUL writes no member.
    const std::string text(value.c_str());
    if (text.empty())
        return;
    stream << '"' << name << "\": \"" << JsonEscape(text) << "\",";
}

void WriteJsonList(std::ostringstream& stream, const char* name, const std::vector<std::string>& values)
{
    if (values.empty())
        return;
    stream << '"' << name << "\": [";
    for (size_t i = 0; i < values.size(); ++i)
        stream << (i == 0 ? "" : ", ") << '"' << JsonEscape(values[i]) << '"';
    stream << "],";
}

// The login token is deliberately absent from the document, which SubmitFeedback also returns to
// its caller.
std::string BuildFeedbackMetadata(const FeedbackReport& report)
{
    std::ostringstream stream;
    stream << '{';
    WriteJsonField(stream, "game", report.game);
    WriteJsonField(stream, "userName", report.userName);
    WriteJsonField(stream, "platform", report.platform);
    WriteJsonField(stream, "version", report.version);
    WriteJsonField(stream, "emote", report.emote);
    WriteJsonField(stream, "title", report.title);
    WriteJsonField(stream, "userMessage", report.userMessage);
    WriteJsonList(stream, "categories", report.categories);
    // Written without a condition, even at the default of -1, so a report with no texts and no
    // lists yields {"build": -1}.
    stream << "\"build\": " << report.build << ',';
    WriteJsonField(stream, "buildType", report.buildType);
    WriteJsonField(stream, "branch", report.branch);
    WriteJsonField(stream, "fullstack", report.fullstack);
    WriteJsonField(stream, "callstack", report.callstack);
    WriteJsonField(stream, "summaryLine", report.summaryLine);
    WriteJsonField(stream, "logFilename", report.logFilename);
    WriteJsonField(stream, "saveFilename", report.saveFilename);
    WriteJsonField(stream, "screenshotFilename", report.screenshotFilename);
    WriteJsonList(stream, "extraFilenames", report.extraFilenames);
    WriteJsonField(stream, "sku", report.sku);
    WriteJsonField(stream, "slackSummary", report.slackSummary);
    WriteJsonField(stream, "crashAnnotator", report.crashAnnotator);
    WriteJsonField(stream, "crashAnnotatorBuildID", report.crashAnnotatorBuildID);
    std::string metadata = stream.str();
    // "build" always ends in a comma, so there is one to turn into the closing brace.
    metadata.back() = '}';
    return metadata;
}

// If the text for 1700000000 occurs in a part, 1700000001 is tried next. The loop ends because
// finite parts can hold only finitely many candidates. The pointers must not be null.
std::string ChooseMultipartBoundary(uint64_t seconds, const std::vector<const std::string*>& parts)
{
    for (;; ++seconds)
    {
        char boundary[64];
        std::snprintf(boundary, sizeof(boundary), "xxxxxxxxxxxxxxxxxxxx%" PRIu64, seconds);
        bool occurs = false;
        for (const std::string* part : parts)
            occurs |= part->find(boundary) != std::string::npos;
        if (!occurs)
            return boundary;
    }
}

std::string BuildFeedbackBody(const std::string& boundary, const std::string& loginToken, const std::string& metadata,
                              const std::string& archive)
{
    std::string body;
    // The extra 512 bytes make room for the boundaries and part headers, so the large archive is
    // not copied again by a regrowth.
    body.reserve(archive.size() + metadata.size() + loginToken.size() + 512);
    if (!loginToken.empty())
    {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"loginToken\"\r\nContent-Type: application/json\r\n\r\n";
        body += loginToken + "\r\n";
    }
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"metadata\"\r\nContent-Type: application/json\r\n\r\n";
    body += metadata + "\r\n";
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"archiveFile\"; filename=\"feedback.zip\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n";
    // Appended by length, so NUL bytes in the zip survive. The CR LF that follows belongs to the
    // closing boundary, not to the archive.
    body += archive;
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}

// With an empty archive nothing is queued and the callback does not run. Otherwise the request is
// copied into the worker's queue, so the local strings may go away, but userData is passed on as a
// bare pointer and must stay valid until the callback has run.
std::string MureOnline::SubmitFeedback(const FeedbackReport& report)
{
    const std::string metadata = BuildFeedbackMetadata(report);
    if (report.archive.empty())
        return metadata;
    const uint64_t seconds = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    // The same boundary has to go into the body and the Content-Type header, or the receiver
    // cannot split the parts.
    const std::string boundary = ChooseMultipartBoundary(seconds, {&report.loginToken, &metadata, &report.archive});
    const std::string body = BuildFeedbackBody(boundary, report.loginToken, metadata, report.archive);
    const std::vector<std::string> headers = {"Content-Type: multipart/form-data; boundary=\"" + boundary + "\"",
                                              "Content-Length: " + std::to_string(body.size())};
    const std::string service = GetOnlineServiceAddress(OnlineService::Feedback);
    if (service.empty())
        Log("No feedback service address is set (ONLINE/feedback_service); the report fails");
    // Without an address the worker refuses the request, and the report's callback hears of the failure.
    mRequestClient->SendRequest(report.callback, report.userData, service + "/submit", body, headers,
                                kUploadTimeoutSeconds);
    return metadata;
}
