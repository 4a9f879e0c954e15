/*
 * Carries requests from the calling threads to a libcurl worker and their outcomes back. Enqueue
 * puts a request on the pending queue, Run takes the whole queue as a batch and performs it one by
 * one, and Complete moves results to a second queue that DispatchCompletedRequests empties to run
 * the callbacks. Each queue has its own lock, and neither is held during a transfer or a callback.
 * The stop flag is shared by all of this: it refuses new requests, wakes the waiting worker and
 * aborts a running transfer.
 */
#include "mureonline/http_client.h"

#include "mureonline/online_service_settings.h"

#include <curl/curl.h>

#include <utility>

namespace
{

// Claims every byte as consumed, since libcurl treats a smaller count as a write error. Perform
// replaces it with AppendResponse for its transfers.
size_t DiscardData(char*, size_t size, size_t count, void*)
{
    return size * count;
}

// Appends what arrives; an answer past the bound stops the transfer, which then fails.
size_t AppendResponse(char* data, size_t size, size_t count, void* userData)
{
    auto* response = static_cast<std::string*>(userData);
    const size_t bytes = size * count;
    // The subtraction cannot wrap, because the response never grows past the bound. With 1048000
    // bytes held, 576 more still fit and 577 fail the transfer.
    if (bytes > HttpClientThread::kMaxResponseBytes - response->size())
        return 0;
    response->append(data, bytes);
    return bytes;
}

// Called by libcurl while a transfer runs: a stopping worker abandons it instead of waiting out the timeout.
int AbortWhenStopping(void* worker, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A nonzero return makes libcurl end the transfer with an error. The flag is atomic, so it is
    // read here without the queue lock.
    return static_cast<HttpClientThread*>(worker)->IsStopRequested() ? 1 : 0;
}

// Gives GetTransferError an object to refer to when no callback is running.
const std::string kNoTransferError;
// The error of the request whose callback is running on this thread.
thread_local const std::string* tTransferError = nullptr;

} // namespace

void HttpClient::SendRequest(Callback callback, void* userData, const std::string& url, const std::string& body,
                             const std::vector<std::string>& headers, int32_t timeoutSeconds)
{
    mWorker->Enqueue(url, body, headers, callback, userData, timeoutSeconds);
}

void HttpClient::DispatchCompleted()
{
    DispatchCompletedRequests(mWorker);
}

void DispatchCompletedRequests(HttpClientThread* worker)
{
    if (worker == nullptr)
        return;
    // The finished requests are taken out first, so callbacks run without the lock and may send
    // new requests; what completes meanwhile waits for the next dispatch.
    for (HttpClient::Request& request : worker->TakeCompleted())
    {
        // Run drops performed requests without a callback, but Enqueue completes refused ones
        // unconditionally, so a null can arrive here.
        if (request.callback == nullptr)
            continue;
        // Points into the request and is cleared after the callback, before the request is
        // destroyed. A callback that needs the text later must copy it.
        tTransferError = &request.error;
        request.callback(request.response, request.success, request.responseCode, request.userData);
        tTransferError = nullptr;
    }
}

const std::string& HttpClient::GetTransferError()
{
    return tTransferError != nullptr ? *tTransferError : kNoTransferError;
}

HttpClientThread::HttpClientThread(std::string userAgent) : Thread("QO-HTTPClient"), mUserAgent(std::move(userAgent))
{
    // Global setup has to precede the handle. If the handle cannot be made, the object still
    // works, but Perform fails each request.
    curl_global_init(CURL_GLOBAL_ALL);
    mEasy = curl_easy_init();
    if (mEasy != nullptr)
        curl_easy_setopt(mEasy, CURLOPT_WRITEFUNCTION, &DiscardData);
}

HttpClientThread::~HttpClientThread()
{
    // Comes first because the worker uses the handle in Perform; cleaning it up during a transfer
    // would pull it from under libcurl.
    Stop();
    if (mEasy != nullptr)
        curl_easy_cleanup(mEasy);
    curl_global_cleanup();
}

void HttpClientThread::Enqueue(const std::string& url, const std::string& body, const std::vector<std::string>& headers,
                               HttpClient::Callback callback, void* userData, int32_t timeoutSeconds)
{
    HttpClient::Request request;
    request.url = url;
    request.body = body;
    request.headers = headers;
    request.callback = callback;
    request.userData = userData;
    request.timeoutSeconds = timeoutSeconds;
    {
        // The flag and the queue size are judged under one lock, so no request slips in after a
        // stop has cleared the queue. Only waiting requests count towards the limit: with 63
        // waiting one more is accepted, with 64 it is refused.
        std::lock_guard<std::mutex> lock(mQueueLock);
        // A stopped worker performs nothing more: the request fails at once instead of waiting for ever.
        if (!mStopRequested && mPending.size() < kMaxPendingRequests)
        {
            mPending.push_back(std::move(request));
            mWake.notify_all();
            return;
        }
        request.error = mStopRequested ? "the HTTP worker has stopped" : "too many requests are waiting";
    }
    // Runs after the queue lock is released, so the two locks are never held together.
    Complete(std::move(request));
}

std::deque<HttpClient::Request> HttpClientThread::TakeCompleted()
{
    std::deque<HttpClient::Request> taken;
    std::lock_guard<std::mutex> lock(mCompletedLock);
    // The swap keeps the lock short and leaves an empty list, so no request is handed out twice.
    taken.swap(mCompleted);
    return taken;
}

void HttpClientThread::OnStart()
{
    std::lock_guard<std::mutex> lock(mQueueLock);
    // Clears what an earlier stop left behind; otherwise Enqueue would refuse everything and the
    // wait in Run would never block.
    mStopRequested = false;
}

void HttpClientThread::OnStopRequested()
{
    std::lock_guard<std::mutex> lock(mQueueLock);
    mStopRequested = true;
    mPending.clear();
    mWake.notify_all();
}

void HttpClientThread::Run()
{
    std::deque<HttpClient::Request> batch;
    while (IsRunning())
    {
        {
            std::unique_lock<std::mutex> lock(mQueueLock);
            // The stop flag is set under this lock, so a stop between the check and the wait is not lost.
            mWake.wait(lock, [this] { return !mPending.empty() || mStopRequested; });
            // Emptying the queue in one step lets Enqueue go on without waiting while the batch is
            // on the network.
            batch.swap(mPending);
        }
        while (!batch.empty() && IsRunning())
        {
            HttpClient::Request request = std::move(batch.front());
            batch.pop_front();
            Perform(request);
            if (request.callback != nullptr)
                Complete(std::move(request));
        }
        batch.clear();
    }
}

void HttpClientThread::Complete(HttpClient::Request&& request)
{
    std::lock_guard<std::mutex> lock(mCompletedLock);
    mCompleted.push_back(std::move(request));
}

void HttpClientThread::Perform(HttpClient::Request& request)
{
    // Only the services' own schemes and hosts: https anywhere, plain http to this machine alone.
    if (mEasy == nullptr || !IsAllowedServiceUrl(request.url))
    {
        request.error = mEasy == nullptr ? "no transfer handle" : "the address is not one the services may use";
        return;
    }
    CURL* easy = static_cast<CURL*>(mEasy);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, mUserAgent.c_str());
    // The handle is reused, so this undoes the POST of an earlier request. It must stay ahead of
    // CURLOPT_POSTFIELDS, which switches to POST again.
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect could lead to an address that was not checked above. It is not followed, so a 302
    // arrives as a successful transfer with code 302.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Peer and host verification stay on for every HTTPS address.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_slist* headers = nullptr;
    for (const std::string& line : request.headers)
        headers = curl_slist_append(headers, line.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    if (!request.body.empty())
    {
        // The explicit size lets the body contain NUL bytes. libcurl does not copy the data, so
        // the request must outlive the transfer.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    }
    // To libcurl a timeout of 0 means no limit.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, long(request.timeoutSeconds));
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &request.response);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &AppendResponse);
    // libcurl calls the progress function only while this is off; without it a stop could not
    // interrupt a transfer.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &AbortWhenStopping);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);

    const CURLcode result = curl_easy_perform(easy);
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    request.responseCode = int32_t(code);
    // An HTTP error status still counts as success here, and an answer cut off at the size bound
    // can carry code 200 without it, so callers need both values.
    request.success = result == CURLE_OK;
    if (result != CURLE_OK)
        request.error = errorText[0] != '\0' ? errorText : curl_easy_strerror(result);
    // The handle lives on, so it must not keep pointers to the local error buffer, the freed
    // header list or this request's strings.
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, nullptr);
    curl_slist_free_all(headers);
}
