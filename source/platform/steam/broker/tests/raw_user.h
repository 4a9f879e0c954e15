#pragma once
// A user the tests sign in with the broker by hand, so that it can send whatever lines and datagrams it likes.

#include "platform/steam/broker_protocol.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace brokertest
{

class RawUser
{
public:
    RawUser(const std::string& brokerAddress, uint64_t user)
    {
        std::string host;
        uint16_t port = 0;
        EXPECT_TRUE(steam::broker::ParseAddress(brokerAddress, host, port));
        sockaddr_in broker{};
        broker.sin_family = AF_INET;
        broker.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        broker.sin_port = htons(port);
        mStream = socket(AF_INET, SOCK_STREAM, 0);
        mDatagrams = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(mDatagrams, reinterpret_cast<const sockaddr*>(&local), sizeof(local)), 0);
        EXPECT_EQ(connect(mStream, reinterpret_cast<const sockaddr*>(&broker), sizeof(broker)), 0);
        timeval bound{2, 0};
        setsockopt(mStream, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof(bound));
        const std::string hello = steam::broker::MakeLine({"hello", std::to_string(user), "raw"});
        send(mStream, hello.data(), hello.size(), MSG_NOSIGNAL);
        const std::string token = ReadLine();
        EXPECT_EQ(token.compare(0, 6, "token "), 0) << token;
        const uint64_t value = std::strtoull(token.c_str() + 6, nullptr, 16);
        uint8_t registration[9] = {steam::broker::kRegisterDatagram};
        for (int i = 0; i < 8; ++i)
            registration[1 + i] = uint8_t(value >> (8 * i));
        sendto(mDatagrams, registration, sizeof(registration), 0, reinterpret_cast<const sockaddr*>(&broker),
               sizeof(broker));
        std::string line;
        while (!(line = ReadLine()).empty() && line.compare(0, 11, "registered ") != 0)
        {
        }
        EXPECT_FALSE(line.empty());
    }
    ~RawUser()
    {
        close(mStream);
        close(mDatagrams);
    }
    void SendTo(uint16_t port, const std::vector<uint8_t>& datagram) const
    {
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        target.sin_port = htons(port);
        EXPECT_EQ(sendto(mDatagrams, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&target),
                         sizeof(target)),
                  ssize_t(datagram.size()));
    }

    void Say(const std::vector<std::string>& words) const
    {
        const std::string line = steam::broker::MakeLine(words);
        send(mStream, line.data(), line.size(), MSG_NOSIGNAL);
    }
    // Bytes as they are, and a wait (of two seconds at most) until the broker's side of the connection holds
    // all of them.
    void SendRaw(const std::string& bytes) const
    {
        EXPECT_EQ(send(mStream, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
        int unsent = 0;
        for (int i = 0; i < 2000 && ioctl(mStream, SIOCOUTQ, &unsent) == 0 && unsent > 0; ++i)
            usleep(1000);
        EXPECT_EQ(unsent, 0);
    }
    // The whole lines the broker has sent, without waiting.
    std::vector<std::string> ReadAvailable()
    {
        char bytes[4096];
        ssize_t count = 0;
        while ((count = recv(mStream, bytes, sizeof(bytes), MSG_DONTWAIT)) > 0)
            mPending.append(bytes, size_t(count));
        std::vector<std::string> lines;
        size_t end = 0;
        while ((end = mPending.find('\n')) != std::string::npos)
        {
            lines.push_back(mPending.substr(0, end));
            mPending.erase(0, end + 1);
        }
        return lines;
    }

    // The next line from the broker; empty when none comes within two seconds.
    std::string ReadLine()
    {
        std::string line;
        char c;
        while (recv(mStream, &c, 1, 0) == 1 && c != '\n')
            line += c;
        return line;
    }

private:
    int mStream = -1;
    int mDatagrams = -1;
    std::string mPending;
};

} // namespace brokertest
