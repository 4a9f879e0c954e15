#pragma once
// A small HTTP server on 127.0.0.1 for the online client's tests: each route answers from a script of
// replies (status, body, delay, fault), every request is recorded, and a multipart body can be taken
// apart. It serves tests in this process and programs the tests start alike (point their "ONLINE"
// settings at BaseUrl()). Every wait is bounded, and destruction ends every connection within a second.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zarntest
{

struct HttpReply
{
    enum class Fault
    {
        None,
        CloseWithoutReply, // the connection closes once the request is read
        Hang,              // the request is read and never answered (until the server goes)
    };

    int status = 200;
    std::string body;
    std::vector<std::string> headers; // extra header lines, without the line end
    std::chrono::milliseconds delay{0};
    Fault fault = Fault::None;
};

struct RecordedRequest
{
    std::string method;
    std::string target;                                       // as sent, with any query
    std::string path;                                         // the target without its query
    std::string version;                                      // "HTTP/1.0"
    std::vector<std::pair<std::string, std::string>> headers; // in the order sent
    std::string body;

    // The first header of that name (compared without case); empty when absent.
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
};

class LocalHttpServer
{
public:
    LocalHttpServer();
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    uint16_t Port() const { return mPort; }
    // "http://127.0.0.1:<port>".
    std::string BaseUrl() const;

    // The replies a route gives, in turn; the last one repeats. A route without a script answers 404.
    void Script(const std::string& path, std::vector<HttpReply> replies);
    void Reply(const std::string& path, int status, const std::string& body);

    std::vector<RecordedRequest> Requests() const;
    std::vector<RecordedRequest> Requests(const std::string& path) const;
    size_t RequestCount(const std::string& path) const;
    // True once at least count requests of the path (every path when empty) have arrived.
    bool WaitForRequests(size_t count, std::chrono::milliseconds bound, const std::string& path = "");

private:
    void AcceptLoop();
    void Serve(int socket);
    HttpReply NextReply(const std::string& path);
    // Sleeps up to the duration; false when the server is stopping.
    bool Pause(std::chrono::milliseconds duration);

    int mListenSocket = -1;
    uint16_t mPort = 0;
    bool mStopping = false;
    mutable std::mutex mLock;
    std::condition_variable mChanged;
    std::map<std::string, std::deque<HttpReply>> mScripts;
    std::vector<RecordedRequest> mRequests;
    std::vector<std::thread> mConnections;
    std::thread mAcceptThread;
};

struct MultipartPart
{
    std::vector<std::pair<std::string, std::string>> headers;
    std::string name;     // of the Content-Disposition
    std::string filename; // of the Content-Disposition; empty without one
    std::string content;
};

// The boundary of a "multipart/form-data; boundary=..." content type (quoted or not); empty when absent.
std::string MultipartBoundary(const std::string& contentType);
// The parts of a body; false when it is not well formed (a missing closing delimiter included).
bool ParseMultipart(const std::string& body, const std::string& boundary, std::vector<MultipartPart>& parts);

} // namespace zarntest
