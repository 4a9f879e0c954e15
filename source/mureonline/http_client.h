#pragma once
// The HTTP worker of the online services: requests queue from any thread, run strictly one after another
// on the "QO-HTTPClient" thread over one reused libcurl handle, and wait in a completed list until the main
// thread drains it and runs their callbacks. No callback runs on the worker.

#include "mureonline/online_thread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

class HttpClientThread;

class HttpClient
{
public:
    using ClientThread = HttpClientThread;
    // success says only that the transfer worked; callers check the code too (200 is the only good one).
    using Callback = void (*)(const std::string& response, bool success, int32_t code, void* userData);

    struct Request
    {
        std::string url;
        std::string body; // empty: a GET
        std::string response;
        std::vector<std::string> headers; // whole header lines
        int32_t responseCode = 0;
        Callback callback = nullptr;
        int32_t timeoutSeconds = 0;
        void* userData = nullptr;
        bool success = false;
        std::string error; // what made the transfer fail; empty when it worked
    };

    explicit HttpClient(HttpClientThread* worker) : mWorker(worker) {}

    void SendRequest(Callback callback, void* userData, const std::string& url, const std::string& body,
                     const std::vector<std::string>& headers, int32_t timeoutSeconds);
    // Main thread: the callbacks of the finished requests, oldest first.
    void DispatchCompleted();
    // While a callback runs: why its transfer failed (libcurl's own text, or why it was never sent); empty
    // when it worked, and outside callbacks.
    static const std::string& GetTransferError();
    HttpClientThread* GetWorker() const { return mWorker; }

private:
    HttpClientThread* mWorker;
};

class HttpClientThread final : public MureOnline::Thread
{
public:
    // Answers larger than this fail the transfer: no service of ours sends more.
    static constexpr size_t kMaxResponseBytes = 1 << 20;
    // Requests waiting beyond this many are refused at once (they complete as failures).
    static constexpr size_t kMaxPendingRequests = 64;

    explicit HttpClientThread(std::string userAgent);
    ~HttpClientThread() override;

    // Never waits for network work. A request the queue has no room for, or one queued after Stop, completes
    // at once as a failed transfer (code 0), so its callback still comes on the main thread.
    void Enqueue(const std::string& url, const std::string& body, const std::vector<std::string>& headers,
                 HttpClient::Callback callback, void* userData, int32_t timeoutSeconds);
    std::deque<HttpClient::Request> TakeCompleted();
    const std::string& GetUserAgent() const { return mUserAgent; }
    bool IsStopRequested() const { return mStopRequested; }

protected:
    void Run() override;
    void OnStart() override;
    void OnStopRequested() override;

private:
    void Perform(HttpClient::Request& request);
    void Complete(HttpClient::Request&& request);

    std::condition_variable mWake;
    std::mutex mQueueLock;
    std::deque<HttpClient::Request> mPending;
    std::atomic<bool> mStopRequested{false};
    std::mutex mCompletedLock;
    std::deque<HttpClient::Request> mCompleted;
    void* mEasy = nullptr;
    std::string mUserAgent;
};

// Runs the callbacks of finished requests, oldest first.
void DispatchCompletedRequests(HttpClientThread* worker);
