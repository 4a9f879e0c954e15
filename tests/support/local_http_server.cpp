/*
 * A small HTTP server for tests, on a free loopback port, that answers from scripted replies and
 * records what it was asked. One thread accepts connections and gives each its own thread, which
 * reads one request, picks the reply for its path, records the request, then answers or misbehaves
 * as the reply says. Scripts, records, the thread list and the stop flag are shared under mLock,
 * and mChanged wakes those waiting for a request or for the stop. The multipart functions at the
 * end let a test take a recorded upload apart.
 */
#include "support/local_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace zarntest
{
namespace
{

constexpr size_t kMaxHeaderBytes = 64 * 1024;
constexpr size_t kMaxBodyBytes = 64 * 1024 * 1024;
// The longest an idle thread goes without looking at the stop flag, and so about what it can add
// to the destructor's time.
constexpr int kPollMilliseconds = 50;

bool EqualNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) {
                                                  // The casts matter: std::tolower is undefined for a
                                                  // negative char other than EOF.
                                                  return std::tolower(static_cast<unsigned char>(x)) ==
                                                         std::tolower(static_cast<unsigned char>(y));
                                              });
}

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    // Some other character exists at this point, so the search from the back cannot fail: for " a
    // b " it takes 3 characters from index 1.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

const char* ReasonPhrase(int status)
{
    switch (status)
    {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

bool SendAll(int socket, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size())
    {
        // A single send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a
        // client that has hung up into an error here instead of a SIGPIPE that would end the test
        // process.
        const ssize_t done = send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (done <= 0)
            return false;
        sent += static_cast<size_t>(done);
    }
    return true;
}

std::vector<std::pair<std::string, std::string>> ParseHeaderLines(const std::string& block)
{
    std::vector<std::pair<std::string, std::string>> headers;
    size_t start = 0;
    while (start < block.size())
    {
        size_t end = block.find("\r\n", start);
        // The last line comes without its line break, because callers cut the block before the
        // blank line.
        if (end == std::string::npos)
            end = block.size();
        const std::string line = block.substr(start, end - start);
        const size_t colon = line.find(':');
        if (colon != std::string::npos)
            headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
        start = end + 2;
    }
    return headers;
}

// The value of a parameter such as name="x" in a header value; empty when absent.
std::string HeaderParameter(const std::string& value, const std::string& parameter)
{
    size_t at = 0;
    while ((at = value.find(parameter + "=", at)) != std::string::npos)
    {
        // Looking for name in 'filename="a"; name="b"' first hits the tail of filename, where the
        // character before is 'e'; that hit is skipped and the search goes on to find "b".
        const bool atStart = at == 0 || value[at - 1] == ' ' || value[at - 1] == ';';
        at += parameter.size() + 1;
        if (!atStart)
            continue;
        if (at < value.size() && value[at] == '"')
        {
            const size_t close = value.find('"', at + 1);
            return value.substr(at + 1, close == std::string::npos ? std::string::npos : close - at - 1);
        }
        const size_t end = value.find(';', at);
        return Trim(value.substr(at, end == std::string::npos ? std::string::npos : end - at));
    }
    return std::string();
}

} // namespace

// Of several headers with the same name, the first one counts. An empty result can also mean a
// header with an empty value, which HasHeader tells apart from a missing one.
std::string RecordedRequest::Header(const std::string& name) const
{
    for (const auto& header : headers)
        if (EqualNoCase(header.first, name))
            return header.second;
    return std::string();
}

bool RecordedRequest::HasHeader(const std::string& name) const
{
    for (const auto& header : headers)
        if (EqualNoCase(header.first, name))
            return true;
    return false;
}

LocalHttpServer::LocalHttpServer()
{
    mListenSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (mListenSocket < 0)
        throw std::runtime_error("no socket for the local HTTP server");
    const int yes = 1;
    setsockopt(mListenSocket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which getsockname reads back below, so servers
    // running side by side do not collide.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (bind(mListenSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(mListenSocket, 16) != 0 ||
        getsockname(mListenSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        close(mListenSocket);
        throw std::runtime_error("the local HTTP server cannot listen on 127.0.0.1");
    }
    mPort = ntohs(address.sin_port);
    // Started last, when the port is known and nothing more can throw. The socket is already
    // listening, so a client may connect as soon as the constructor returns.
    mAcceptThread = std::thread([this] { AcceptLoop(); });
}

LocalHttpServer::~LocalHttpServer()
{
    {
        std::lock_guard<std::mutex> lock(mLock);
        mStopping = true;
    }
    // Wakes connections that are sitting out a delay or a hang, which could otherwise last up to
    // an hour.
    mChanged.notify_all();
    // The accept thread goes first, since it is what adds to mConnections; after this join the
    // list is final.
    mAcceptThread.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard<std::mutex> lock(mLock);
        // The threads are moved out so that they can be joined without the lock, which they need
        // themselves in order to finish.
        connections.swap(mConnections);
    }
    for (std::thread& connection : connections)
        connection.join();
    close(mListenSocket);
}

std::string LocalHttpServer::BaseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(mPort);
}

// Replaces whatever was left of an earlier script for the path.
void LocalHttpServer::Script(const std::string& path, std::vector<HttpReply> replies)
{
    std::lock_guard<std::mutex> lock(mLock);
    mScripts[path] = std::deque<HttpReply>(replies.begin(), replies.end());
}

void LocalHttpServer::Reply(const std::string& path, int status, const std::string& body)
{
    HttpReply reply;
    reply.status = status;
    reply.body = body;
    Script(path, {reply});
}

// Returns a copy, so the caller can walk it while connections go on recording.
std::vector<RecordedRequest> LocalHttpServer::Requests() const
{
    std::lock_guard<std::mutex> lock(mLock);
    return mRequests;
}

std::vector<RecordedRequest> LocalHttpServer::Requests(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(mLock);
    std::vector<RecordedRequest> found;
    for (const RecordedRequest& request : mRequests)
        if (request.path == path)
            found.push_back(request);
    return found;
}

size_t LocalHttpServer::RequestCount(const std::string& path) const
{
    return Requests(path).size();
}

bool LocalHttpServer::WaitForRequests(size_t count, std::chrono::milliseconds bound, const std::string& path)
{
    std::unique_lock<std::mutex> lock(mLock);
    // Counts everything recorded since the server started, not just what arrives during the call,
    // so a request that came earlier satisfies it at once.
    return mChanged.wait_for(lock, bound,
                             [&]
                             {
                                 if (path.empty())
                                     return mRequests.size() >= count;
                                 return static_cast<size_t>(std::count_if(mRequests.begin(), mRequests.end(),
                                                                          [&](const RecordedRequest& r)
                                                                          { return r.path == path; })) >= count;
                             });
}

HttpReply LocalHttpServer::NextReply(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mLock);
    auto found = mScripts.find(path);
    if (found == mScripts.end() || found->second.empty())
    {
        HttpReply missing;
        missing.status = 404;
        missing.body = "no such route";
        return missing;
    }
    HttpReply reply = found->second.front();
    // The last reply stays in place and repeats: a script of 503, 200 answers 503, 200, 200 and so
    // on.
    if (found->second.size() > 1)
        found->second.pop_front();
    return reply;
}

// True when the whole time has passed, false when the server is stopping. A new request also
// signals mChanged, but the condition sends the wait back to sleep for the remaining time.
bool LocalHttpServer::Pause(std::chrono::milliseconds duration)
{
    std::unique_lock<std::mutex> lock(mLock);
    return !mChanged.wait_for(lock, duration, [this] { return mStopping; });
}

void LocalHttpServer::AcceptLoop()
{
    for (;;)
    {
        {
            std::lock_guard<std::mutex> lock(mLock);
            if (mStopping)
                return;
        }
        pollfd waiting{mListenSocket, POLLIN, 0};
        if (poll(&waiting, 1, kPollMilliseconds) <= 0)
            continue;
        const int connection = accept4(mListenSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        std::lock_guard<std::mutex> lock(mLock);
        // Threads stay in the list after they finish and are joined only by the destructor. Adding
        // one under the lock, from the thread the destructor joins first, means none is missed.
        mConnections.emplace_back([this, connection] { Serve(connection); });
    }
}

void LocalHttpServer::Serve(int socket)
{
    // Reads with short polls, so that a client that sends nothing never holds the server past its end.
    std::string received;
    // Adds whatever one recv gives to the received bytes. False means that the server is stopping,
    // the client has closed or the socket failed, and the request is then given up without being
    // recorded.
    auto readMore = [&]() -> bool
    {
        for (;;)
        {
            {
                std::lock_guard<std::mutex> lock(mLock);
                if (mStopping)
                    return false;
            }
            pollfd waiting{socket, POLLIN, 0};
            const int ready = poll(&waiting, 1, kPollMilliseconds);
            if (ready < 0)
                return false;
            if (ready == 0)
                continue;
            char buffer[16384];
            const ssize_t got = recv(socket, buffer, sizeof(buffer), 0);
            if (got <= 0)
                return false;
            received.append(buffer, static_cast<size_t>(got));
            return true;
        }
    };

    size_t headerEnd = std::string::npos;
    // The size is tested before each read, so the text may pass the limit by up to one buffer
    // before the connection is dropped.
    while ((headerEnd = received.find("\r\n\r\n")) == std::string::npos)
        if (received.size() > kMaxHeaderBytes || !readMore())
        {
            close(socket);
            return;
        }

    RecordedRequest request;
    const size_t lineEnd = received.find("\r\n");
    const std::string requestLine = received.substr(0, lineEnd);
    const size_t firstSpace = requestLine.find(' ');
    const size_t secondSpace = requestLine.find(' ', firstSpace + 1);
    request.method = requestLine.substr(0, firstSpace);
    // For "POST /log?a=1 HTTP/1.1" the spaces are at 4 and 13, so the target is the 8 characters
    // "/log?a=1" and the path below becomes "/log".
    request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    request.version = secondSpace == std::string::npos ? std::string() : requestLine.substr(secondSpace + 1);
    request.path = request.target.substr(0, request.target.find('?'));
    request.headers = ParseHeaderLines(received.substr(lineEnd + 2, headerEnd - lineEnd - 2));
    // A missing header gives an empty string, which strtoull reads as 0, so the request is taken
    // to have no body.
    const size_t bodyLength = std::strtoull(request.Header("Content-Length").c_str(), nullptr, 10);
    if (bodyLength > kMaxBodyBytes)
    {
        close(socket);
        return;
    }
    // The 4 is the blank line's "\r\n\r\n". Part of the body has often arrived together with the
    // headers, so this reads only what is still lacking.
    while (received.size() < headerEnd + 4 + bodyLength)
        if (!readMore())
        {
            close(socket);
            return;
        }
    request.body = received.substr(headerEnd + 4, bodyLength);

    // The reply is chosen before the request is recorded, so once a test sees the request, a new
    // script affects only later ones. Recording comes before the delay, so the test can see a
    // request that is still unanswered.
    const HttpReply reply = NextReply(request.path);
    {
        std::lock_guard<std::mutex> lock(mLock);
        mRequests.push_back(request);
    }
    mChanged.notify_all();

    bool answer = Pause(reply.delay);
    // A hang holds the connection open in silence until the server stops or the hour is up.
    // Neither case sends an answer, because the fault is not None.
    if (answer && reply.fault == HttpReply::Fault::Hang)
        answer = Pause(std::chrono::hours(1));
    if (answer && reply.fault == HttpReply::Fault::None)
    {
        // HTTP/1.0 with "Connection: close" fits a server that reads one request per connection.
        // The scripted header lines are given without their line breaks, which are added here.
        std::string head = "HTTP/1.0 " + std::to_string(reply.status) + " " + ReasonPhrase(reply.status) + "\r\n";
        head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n";
        for (const std::string& line : reply.headers)
            head += line + "\r\n";
        // The result is ignored: a client that left early has still been recorded.
        SendAll(socket, head + "\r\n" + reply.body);
    }
    shutdown(socket, SHUT_RDWR);
    close(socket);
}

std::string MultipartBoundary(const std::string& contentType)
{
    return HeaderParameter(contentType, "boundary");
}

// The body must begin with the delimiter itself; text before it is refused. On failure, parts
// keeps those read before the bad spot.
bool ParseMultipart(const std::string& body, const std::string& boundary, std::vector<MultipartPart>& parts)
{
    parts.clear();
    if (boundary.empty())
        return false;
    const std::string delimiter = "--" + boundary;
    if (body.compare(0, delimiter.size(), delimiter) != 0)
        return false;
    size_t at = delimiter.size();
    for (;;)
    {
        // Here at stands just past a delimiter: "--" marks the closing one, and whatever follows
        // it is ignored, while a line break starts another part.
        if (body.compare(at, 2, "--") == 0)
            return true;
        if (body.compare(at, 2, "\r\n") != 0)
            return false;
        at += 2;
        const size_t headerEnd = body.find("\r\n\r\n", at);
        if (headerEnd == std::string::npos)
            return false;
        MultipartPart part;
        part.headers = ParseHeaderLines(body.substr(at, headerEnd - at));
        for (const auto& header : part.headers)
            if (EqualNoCase(header.first, "Content-Disposition"))
            {
                part.name = HeaderParameter(header.second, "name");
                part.filename = HeaderParameter(header.second, "filename");
            }
        const size_t contentStart = headerEnd + 4;
        // The line break before a delimiter belongs to the delimiter, so it is searched for
        // together with it and stays out of the content. Other line breaks in the content are
        // kept.
        const size_t next = body.find("\r\n" + delimiter, contentStart);
        if (next == std::string::npos)
            return false;
        part.content = body.substr(contentStart, next - contentStart);
        parts.push_back(std::move(part));
        // Skips the 2 bytes of line break and the delimiter. With boundary "b" and a next of 51,
        // at becomes 51 + 2 + 3 = 56.
        at = next + 2 + delimiter.size();
    }
}

} // namespace zarntest
