// The HTTP worker against a local server: what goes on the wire, how answers, faults and time-outs come
// back, that callbacks come only on the draining thread in queue order, and that the queue, the answers
// and the time a stop takes are bounded.

#include "mureonline/http_client.h"
#include "mureonline/online_service_settings.h"
#include "support/local_http_server.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{

using zarntest::HttpReply;
using zarntest::LocalHttpServer;

// Drives the HTTP worker thread and its client against a local server. A request is queued from
// the test's thread, performed on the worker, and its outcome waits there until DispatchCompleted
// runs the callback on the thread that calls it. Record stores what each callback received in an
// Answers list, whose order is thus the order of completion. Further tests cover the bound on
// waiting requests, the check of service addresses, and the start, stop and naming of the thread
// class beneath the worker.
struct Answer
{
    std::string response;
    bool success = false;
    int32_t code = -1;
    std::thread::id thread;
    std::string tag;
    std::string error;
};

struct Answers
{
    std::vector<Answer> list;
};

// The transfer error can be read only while the callback runs, so it is copied here along with the
// id of the calling thread. userData must be an Answers that outlives the dispatching.
void Record(const std::string& response, bool success, int32_t code, void* userData)
{
    auto* answers = static_cast<Answers*>(userData);
    answers->list.push_back(
        Answer{response, success, code, std::this_thread::get_id(), "", HttpClient::GetTransferError()});
}

class HttpClientTest : public ::testing::Test
{
protected:
    // The worker already runs when a test body begins. mClient keeps a pointer to it, so mWorker
    // is declared first and is destroyed after the client.
    HttpClientTest() : mWorker("MURE_ONLINE_Quorlan_7"), mClient(&mWorker) { mWorker.Start(); }

    // Drains until count answers arrived, at most about ten seconds.
    bool DrainUntil(size_t count)
    {
        for (int i = 0; i < 1000 && mAnswers.list.size() < count; ++i)
        {
            mClient.DispatchCompleted();
            if (mAnswers.list.size() < count)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // One dispatch may deliver several answers, so more than count is a success too.
        return mAnswers.list.size() >= count;
    }

    // All answers go to mAnswers; an empty body makes the request a GET, and the time-out is in
    // seconds.
    void Send(const std::string& path, const std::string& body = "", const std::vector<std::string>& headers = {},
              int32_t timeout = 5)
    {
        mClient.SendRequest(&Record, &mAnswers, mServer.BaseUrl() + path, body, headers, timeout);
    }

    LocalHttpServer mServer;
    HttpClientThread mWorker;
    HttpClient mClient;
    Answers mAnswers;
};

// A port on this machine that nothing listens on.
uint16_t ClosedPort()
{
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    // The port stays 0, which lets the system pick a free one; getsockname then tells which, and
    // closing the socket leaves it without a listener.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

TEST_F(HttpClientTest, RequestsGoOutAsHttp10WithTheAgentAndOnlyTheHeadersGiven)
{
    mServer.Reply("/post", 200, "posted");
    mServer.Reply("/get", 200, "got");
    Send("/post", "{\"a\":1}", {"Content-Type: application/json", "X-Extra: 1"});
    Send("/get");
    ASSERT_TRUE(DrainUntil(2));

    // The requests arrive in the order they were queued, so index 0 is the POST and index 1 the
    // GET.
    const auto requests = mServer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, "{\"a\":1}");
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].Header("X-Extra"), "1");
    // The handle is reused: an empty body after a POST is a plain GET again.
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].body, "");
    for (const auto& request : requests)
    {
        EXPECT_EQ(request.version, "HTTP/1.0");
        EXPECT_EQ(request.Header("User-Agent"), "MURE_ONLINE_Quorlan_7");
    }
    // Only what libcurl itself adds to a GET.
    const std::set<std::string> allowed = {"Host", "User-Agent", "Accept"};
    // Only the GET is checked, as the POST carries headers of its own. Content-Type or X-Extra
    // turning up here would mean they were left over on the reused handle.
    for (const auto& header : requests[1].headers)
        EXPECT_TRUE(allowed.count(header.first) == 1) << header.first;
    EXPECT_EQ(mAnswers.list[0].response, "posted");
    EXPECT_EQ(mAnswers.list[1].response, "got");
}

TEST_F(HttpClientTest, StatusCodesFaultsAndTimeOutsReachTheCallback)
{
    HttpReply hang;
    hang.fault = HttpReply::Fault::Hang;
    HttpReply closed;
    closed.fault = HttpReply::Fault::CloseWithoutReply;
    mServer.Reply("/error", 500, "broken");
    mServer.Script("/hang", {hang});
    mServer.Script("/closed", {closed});

    Send("/error");
    mClient.SendRequest(&Record, &mAnswers, "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x", "", {}, 5);
    // The clock starts just before the hanging request is queued, whose one-second limit sets the
    // lower bound on the wait.
    const auto started = std::chrono::steady_clock::now();
    Send("/hang", "", {}, 1);
    Send("/closed");
    ASSERT_TRUE(DrainUntil(4));
    const auto waited = std::chrono::steady_clock::now() - started;

    // A failed transfer says why, in libcurl's words, to the callback that hears of it.
    const struct
    {
        bool success;
        int32_t code;
        std::string response;
        std::string error;
    } expected[] = {
        {true, 500, "broken", ""},                              // an HTTP error is no transport failure
        {false, 0, "", "Failed to connect to 127.0.0.1 port "}, // nothing listens
        {false, 0, "", "Operation timed out after "},           // no answer within the time-out
        {false, 0, "", "Empty reply from server"},              // closed without an answer
    };
    // The order of the table is the order of the sends above, which the answers keep.
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        EXPECT_EQ(mAnswers.list[i].success, expected[i].success) << i;
        EXPECT_EQ(mAnswers.list[i].code, expected[i].code) << i;
        EXPECT_EQ(mAnswers.list[i].response, expected[i].response) << i;
        // Compares the beginning only, since a port number or a duration follows in libcurl's
        // text.
        EXPECT_EQ(mAnswers.list[i].error.rfind(expected[i].error, 0), 0u) << i << ": " << mAnswers.list[i].error;
        // Needed besides the prefix check: each text begins with the empty string, so the first
        // row would otherwise accept any error.
        EXPECT_EQ(mAnswers.list[i].error.empty(), expected[i].error.empty()) << i;
    }
    EXPECT_TRUE(HttpClient::GetTransferError().empty()) << "outside a callback";
    // Slightly under the full second, to leave room for timer precision; the upper bound shows
    // that the hanging request ended by its own limit.
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::seconds(8));
}

TEST_F(HttpClientTest, CallbacksComeInQueueOrderOnlyOnTheDrainingThread)
{
    HttpReply slow;
    slow.status = 200;
    slow.body = "first";
    slow.delay = std::chrono::milliseconds(200);
    mServer.Script("/slow", {slow});
    mServer.Reply("/fast", 200, "second");
    mServer.Reply("/silent", 200, "nobody hears");
    Send("/slow");
    // Without a callback there is nobody to tell, but the request must still be sent in its turn.
    mClient.SendRequest(nullptr, nullptr, mServer.BaseUrl() + "/silent", "", {}, 5);
    Send("/fast");

    // Nothing is reported before the main thread drains.
    ASSERT_TRUE(mServer.WaitForRequests(3, std::chrono::seconds(5)));
    // The third request has reached the server, so the first two are finished on the worker, and
    // still no callback has run.
    EXPECT_TRUE(mAnswers.list.empty());
    ASSERT_TRUE(DrainUntil(2));
    // One more drain after a pause would bring out a repeated answer or one for the silent
    // request; the count must stay 2.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    mClient.DispatchCompleted();

    ASSERT_EQ(mAnswers.list.size(), 2u);
    EXPECT_EQ(mAnswers.list[0].response, "first");
    EXPECT_EQ(mAnswers.list[1].response, "second");
    for (const Answer& answer : mAnswers.list)
        EXPECT_EQ(answer.thread, std::this_thread::get_id());
    // Performed in queue order, the one without a callback included.
    const auto requests = mServer.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].path, "/slow");
    EXPECT_EQ(requests[1].path, "/silent");
    EXPECT_EQ(requests[2].path, "/fast");
}

TEST_F(HttpClientTest, AnswerLargerThanTheBoundFailsTheTransfer)
{
    // One byte over the bound fails, while exactly the bound, on the next line, still passes.
    mServer.Reply("/big", 200, std::string(HttpClientThread::kMaxResponseBytes + 1, 'x'));
    mServer.Reply("/fits", 200, std::string(HttpClientThread::kMaxResponseBytes, 'y'));
    Send("/big");
    Send("/fits");
    ASSERT_TRUE(DrainUntil(2));
    EXPECT_FALSE(mAnswers.list[0].success);
    // A failed transfer may hand over part of the body, but never more than the bound.
    EXPECT_LE(mAnswers.list[0].response.size(), HttpClientThread::kMaxResponseBytes);
    // The failure before it does not affect the next transfer.
    EXPECT_TRUE(mAnswers.list[1].success);
    EXPECT_EQ(mAnswers.list[1].response.size(), HttpClientThread::kMaxResponseBytes);
}

TEST(HttpClientQueueTest, RequestsBeyondTheBoundCompleteAtOnceAsFailures)
{
    // Not started: nothing takes requests off the queue.
    HttpClientThread worker("agent");
    Answers answers;
    // The loop runs once more than the queue can hold, because of the <=; only that last request
    // is turned away.
    for (size_t i = 0; i <= HttpClientThread::kMaxPendingRequests; ++i)
        worker.Enqueue("http://127.0.0.1:1/", "", {}, &Record, &answers, 5);
    // The refusal also waits for a dispatch, and any client on the same worker can collect it. The
    // requests that found room stay queued and give no answer, hence a single entry.
    HttpClient(&worker).DispatchCompleted();
    ASSERT_EQ(answers.list.size(), 1u);
    EXPECT_FALSE(answers.list[0].success);
    EXPECT_EQ(answers.list[0].code, 0);
    EXPECT_EQ(answers.list[0].error, "too many requests are waiting");
}

TEST_F(HttpClientTest, StopAbandonsARequestInFlightWithinABound)
{
    HttpReply hang;
    hang.fault = HttpReply::Fault::Hang;
    mServer.Script("/hang", {hang});
    // With 120 seconds allowed, a time-out cannot end the transfer within the test; only Stop can.
    Send("/hang", "", {}, 120);
    Send("/hang", "", {}, 120);
    // From here on the first request is in flight and the second is still queued, the two cases
    // Stop has to handle.
    ASSERT_TRUE(mServer.WaitForRequests(1, std::chrono::seconds(5)));
    const auto started = std::chrono::steady_clock::now();
    mWorker.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    EXPECT_FALSE(mWorker.IsRunning());
    // The queued one is dropped without being sent.
    EXPECT_EQ(mServer.RequestCount("/hang"), 1u);

    // Nothing performs a request queued once the worker stopped: it fails at once, and its callback comes.
    mServer.Reply("/late", 200, "never sent");
    // Collects whatever the stopped requests left behind and throws it away, so that the next
    // answer can only be that of /late.
    mClient.DispatchCompleted();
    mAnswers.list.clear();
    Send("/late");
    ASSERT_TRUE(DrainUntil(1));
    EXPECT_FALSE(mAnswers.list[0].success);
    EXPECT_EQ(mAnswers.list[0].code, 0);
    EXPECT_EQ(mAnswers.list[0].error, "the HTTP worker has stopped");
    EXPECT_EQ(mServer.RequestCount("/late"), 0u);
}

TEST(ServiceUrlTest, HttpsAnywherePlainHttpOnlyToThisMachine)
{
    const struct
    {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://login.example.com/login/LoginViaSteam", true},
        {"https://10.1.2.3:8443/write", true},
        {"http://127.0.0.1:8080/write", true},
        {"http://127.0.0.1/submit", true},
        {"http://login.example.com/login", false},
        {"http://127.0.0.1.example.com/", false},
        {"http://127.0.0.1:80@example.com/", false},
        {"http://localhost:8080/", false},
        {"ftp://127.0.0.1/", false},
        {"file:///etc/passwd", false},
        {"", false},
        {"not a url", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsAllowedServiceUrl(c.url), c.allowed) << c.url;
}

TEST_F(HttpClientTest, RefusedAddressFailsWithoutAConnection)
{
    // Takes one of the refused forms from the table above through the client: the refusal reaches
    // the callback like a failed transfer, with code 0.
    mClient.SendRequest(&Record, &mAnswers, "http://127.0.0.1.example.com:" + std::to_string(mServer.Port()) + "/", "",
                        {}, 5);
    ASSERT_TRUE(DrainUntil(1));
    EXPECT_FALSE(mAnswers.list[0].success);
    EXPECT_EQ(mAnswers.list[0].code, 0);
}

// Names of this process's threads as the system keeps them.
std::vector<std::string> ThreadNames()
{
    std::vector<std::string> names;
    // Linux lists each thread of the process here as a directory whose comm file holds the
    // thread's name.
    DIR* tasks = opendir("/proc/self/task");
    while (dirent* entry = tasks != nullptr ? readdir(tasks) : nullptr)
    {
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        // A thread that has ended since the listing has no file left to read and is passed over.
        if (std::getline(comm, name))
            names.push_back(name);
    }
    if (tasks != nullptr)
        closedir(tasks);
    return names;
}

class CountingThread final : public MureOnline::Thread
{
public:
    CountingThread() : Thread("QO-CountingThread") {}
    // Stops the thread while this class's Run and counters still exist; in the base destructor it
    // would be too late for both.
    ~CountingThread() override { Stop(); }
    int starts = 0;
    int stopped = 0;
    // Atomic because Run counts it up on the new thread while the test's own thread reads it.
    std::atomic<int> runs{0};

protected:
    void Run() override
    {
        ++runs;
        while (IsRunning())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void OnStart() override { ++starts; }
    void OnStopped() override { ++stopped; }
};

TEST(OnlineThreadTest, StartsOnceStopsAlwaysAndCarriesItsName)
{
    CountingThread never;
    // Stopping a thread that was never started still calls OnStopped, without OnStart before it.
    never.Stop();
    EXPECT_EQ(never.stopped, 1);
    EXPECT_EQ(never.starts, 0);

    CountingThread thread;
    thread.Start();
    // The second call must do nothing: starts stays 1 here, and runs is still 1 after the stop.
    thread.Start();
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_EQ(thread.starts, 1);
    // The system keeps 15 characters.
    bool named = false;
    // The name may appear a little after Start returns, so the search is repeated, at most 100
    // times with 5 ms between.
    for (int i = 0; i < 100 && !named; ++i)
    {
        // "QO-CountingThread" has 17 characters, so its last two are cut off.
        for (const std::string& name : ThreadNames())
            named |= name == "QO-CountingThre";
        if (!named)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(named);
    thread.Stop();
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.runs, 1);
    EXPECT_EQ(thread.stopped, 1);

    HttpClientThread worker("agent");
    EXPECT_EQ(worker.GetName(), "QO-HTTPClient");
    worker.Start();
    bool found = false;
    // At 13 characters this name fits and is kept whole.
    for (const std::string& name : ThreadNames())
        found |= name == "QO-HTTPClient";
    EXPECT_TRUE(found);
}

} // namespace
