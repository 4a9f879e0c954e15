// The feedback upload: the metadata document as written by hand (member order, escapes, what is left out),
// the multipart body with and without a session token, and the answer reaching the report's callback.

#include "online_test_support.h"

#include "mureonline/feedback_upload.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace onlinetest
{
namespace
{

// Tests the feedback upload from the inside out: the metadata text, the choice of the multipart
// boundary, then whole submissions to a local server. A submission returns its metadata at once,
// while the outcome comes later, during the pumping of frames, through Record into the Result that
// the report's userData points to. That Result therefore has to live until the callback has come.
// The expected metadata is compared byte for byte, as its member order and spacing are part of
// what is checked.
struct Result
{
    bool called = false;
    std::string response;
    bool success = false;
    int32_t code = 0;
};

// Matches the report's callback type; userData must be the address of a live Result, which is
// overwritten as a whole.
void Record(const std::string& response, bool success, int32_t code, void* userData)
{
    auto* result = static_cast<Result*>(userData);
    *result = Result{true, response, success, code};
}

TEST(FeedbackMetadataTest, EmptyReportIsTheBuildAlone)
{
    // Empty texts and lists are left out, but the build is written even at its default of -1.
    const std::string metadata = BuildFeedbackMetadata(FeedbackReport());
    EXPECT_EQ(metadata, R"({"build": -1})");
    EXPECT_EQ(metadata.size(), 13u);
}

TEST(FeedbackMetadataTest, MembersInTheirOrderWithEscapes)
{
    FeedbackReport report;
    report.game = "Quorlan";
    report.title = "a/b";
    report.userMessage = std::string("tab\there\x01", 10);
    report.categories = {"x", "y"};
    report.build = 1234;
    report.extraFilenames = {"manifest.txt"};
    report.sku = std::string("Quorlan\0hidden", 14); // only up to the NUL byte
    // Set so that the comparison below also proves the token stays out of the metadata.
    report.loginToken = "session-secret";
    // The literals are raw, so \/ and \t stand in the document as two characters each. Members are
    // joined by a bare comma, list items by a comma and a space.
    EXPECT_EQ(BuildFeedbackMetadata(report), R"({"game": "Quorlan","title": "a\/b","userMessage": "tab\there\u0001",)"
                                             R"("categories": ["x", "y"],"build": 1234,)"
                                             R"("extraFilenames": ["manifest.txt"],"sku": "Quorlan"})");
}

TEST(FeedbackMetadataTest, EveryTextMakesADocumentThatParses)
{
    const std::string texts[] = {
        "quote \" slash / backslash \\",
        "\b\f\n\r\t",
        std::string("\x00\x01\x1f\x7f", 4),
        "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
        "\xff\xfe bad \xc3 cut \xe2\x82",
        "\xed\xa0\x80 surrogate \xc0\xaf overlong",
    };
    for (const std::string& text : texts)
    {
        FeedbackReport report;
        report.userMessage = text;
        report.categories = {text};
        const std::string metadata = BuildFeedbackMetadata(report);
        // With exceptions turned off, a failed parse gives a discarded value, which the object
        // check then catches. The parser also rejects malformed UTF-8, so bad bytes cannot slip
        // through.
        const nlohmann::json parsed = nlohmann::json::parse(metadata, nullptr, false);
        ASSERT_TRUE(parsed.is_object()) << metadata;
    }
    // Valid UTF-8 passes unchanged; what is not becomes the replacement character.
    EXPECT_EQ(JsonEscape("caf\xc3\xa9"), "caf\xc3\xa9");
    // The single byte 0xFF turns into the six-character escape, not into the raw bytes of the
    // character.
    EXPECT_EQ(JsonEscape("a\xff"), "a\\ufffd");
}

TEST(FeedbackBodyTest, BoundaryKeepsItsFormAndOccursInNoPart)
{
    EXPECT_EQ(ChooseMultipartBoundary(1700000000, {}), "xxxxxxxxxxxxxxxxxxxx1700000000");
    const std::string archive = "zip bytes xxxxxxxxxxxxxxxxxxxx1700000000 more";
    // The archive contains the first candidate, so the number is counted up by one, from
    // 1700000000 to 1700000001, until no part holds the boundary.
    EXPECT_EQ(ChooseMultipartBoundary(1700000000, {&archive}), "xxxxxxxxxxxxxxxxxxxx1700000001");
}

class FeedbackUploadTest : public OnlineTest
{
protected:
    void SetUp() override
    {
        OnlineTest::SetUp();
        SetService("feedback_service", mServer.BaseUrl());
        mServer.Reply("/submit", 201, "report 17 filed");
    }
};

TEST_F(FeedbackUploadTest, TwoOrThreePartsWithTheArchiveBytesCounted)
{
    MureOnline& client = MakeClient(nullptr);
    // The explicit length carries the content past its NUL bytes; the 16 bytes end with "tai". A
    // body built from C strings would stop at the first NUL and fail the comparison.
    const std::string archive("PK\x03\x04\0\0binary\0tail", 16);
    for (const bool withToken : {false, true})
    {
        Result result;
        FeedbackReport report;
        report.title = "t";
        report.archive = archive;
        report.loginToken = withToken ? "session-secret" : "";
        report.callback = &Record;
        report.userData = &result;
        const std::string metadata = client.SubmitFeedback(report);
        ASSERT_TRUE(PumpUntil([&] { return result.called; }));
        EXPECT_TRUE(result.success);
        EXPECT_EQ(result.code, 201);
        EXPECT_EQ(result.response, "report 17 filed");

        // The server keeps the requests of both passes, so the last one belongs to this pass.
        const auto request = mServer.Requests("/submit").back();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.Header("Content-Length"), std::to_string(request.body.size()));
        const std::string boundary = zarntest::MultipartBoundary(request.Header("Content-Type"));
        EXPECT_EQ(boundary.rfind("xxxxxxxxxxxxxxxxxxxx", 0), 0u);
        EXPECT_EQ(request.Header("Content-Type"), "multipart/form-data; boundary=\"" + boundary + "\"");
        std::vector<zarntest::MultipartPart> parts;
        ASSERT_TRUE(zarntest::ParseMultipart(request.body, boundary, parts));
        ASSERT_EQ(parts.size(), withToken ? 3u : 2u);
        // Index of the metadata part: 0 without a token, 1 behind the token part; the archive
        // always follows it.
        size_t at = 0;
        if (withToken)
        {
            EXPECT_EQ(parts[0].name, "loginToken");
            EXPECT_EQ(parts[0].content, "session-secret");
            at = 1;
        }
        EXPECT_EQ(parts[at].name, "metadata");
        EXPECT_EQ(parts[at].content, metadata);
        EXPECT_EQ(parts[at + 1].name, "archiveFile");
        EXPECT_EQ(parts[at + 1].filename, "feedback.zip");
        EXPECT_EQ(parts[at + 1].content, archive);
        // The token travels in its own part alone.
        EXPECT_EQ(metadata.find("session-secret"), std::string::npos);
        EXPECT_EQ(request.target.find("session-secret"), std::string::npos);
    }
}

TEST_F(FeedbackUploadTest, EmptyArchiveSendsNothingAndMissingServiceFailsThroughTheCallback)
{
    MureOnline& client = MakeClient(nullptr);
    Result result;
    FeedbackReport report;
    report.callback = &Record;
    report.userData = &result;
    // The metadata is built and returned even though the empty archive stops the sending.
    EXPECT_EQ(client.SubmitFeedback(report), R"({"build": -1})");
    Frame();
    // Gives a request sent by mistake the time to reach the server before its absence is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Frame();
    EXPECT_FALSE(result.called);
    EXPECT_TRUE(mServer.Requests().empty());

    SetService("feedback_service", "");
    report.archive = "zip";
    // Now there is an archive but no address: this failure is reported, with code 0 because no
    // HTTP answer exists.
    client.SubmitFeedback(report);
    ASSERT_TRUE(PumpUntil([&] { return result.called; }));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.code, 0);
    EXPECT_TRUE(mServer.Requests().empty());
}

} // namespace
} // namespace onlinetest
