// The link proxy's command count: what the client side sends is split into
// packets of the MariaDB protocol however the bytes arrive, and only packets
// that start a command (sequence number 0) count; the server's packets never.
// Round trips: the client's bytes after an answer, however many commands.

#include "linkproxy/LinkProxy.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// A packet: 3 bytes length, sequence number, payload.
std::string Packet(unsigned char seq, const std::string& payload) {
    const auto n = payload.size();
    std::string p;
    p += static_cast<char>(n & 0xff);
    p += static_cast<char>((n >> 8) & 0xff);
    p += static_cast<char>((n >> 16) & 0xff);
    p += static_cast<char>(seq);
    return p + payload;
}

class Link {
  public:
    Link() {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = Loopback(0);
        socklen_t len = sizeof a;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(m_listen, 1) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            throw std::runtime_error("no loopback listener");
        }
        m_proxy = std::make_unique<LinkProxy>(ntohs(a.sin_port));
        m_client = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in to = Loopback(m_proxy->Port());
        if (::connect(m_client, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
            throw std::runtime_error("cannot reach the proxy");
        }
        int on = 1;
        setsockopt(m_client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        m_server = ::accept(m_listen, nullptr, nullptr);
    }
    ~Link() {
        for (int fd : {m_client, m_server, m_listen}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    LinkProxy& Proxy() { return *m_proxy; }

    // Sends `bytes` in pieces of the given sizes (the rest in one), each piece
    // through the proxy before the next, so each arrives on its own.
    void ClientSends(const std::string& bytes, const std::vector<std::size_t>& pieces = {}) {
        std::size_t at = 0;
        for (std::size_t i = 0; at < bytes.size(); ++i) {
            const std::size_t n = i < pieces.size() ? pieces[i] : bytes.size() - at;
            ASSERT_EQ(::send(m_client, bytes.data() + at, n, 0), static_cast<ssize_t>(n));
            Receive(m_server, n);
            at += n;
        }
    }
    void ServerSends(const std::string& bytes) {
        ASSERT_EQ(::send(m_server, bytes.data(), bytes.size(), 0),
                  static_cast<ssize_t>(bytes.size()));
        Receive(m_client, bytes.size());
    }

  private:
    static void Receive(int fd, std::size_t n) {
        std::vector<char> buf(n);
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = ::recv(fd, buf.data() + got, n - got, 0);
            ASSERT_GT(r, 0) << "the proxy passed the bytes on";
            got += static_cast<std::size_t>(r);
        }
    }
    int m_listen = -1, m_client = -1, m_server = -1;
    std::unique_ptr<LinkProxy> m_proxy;
};

TEST(LinkProxyCommands, CountsCommandPacketsOfTheClientHoweverTheBytesArrive) {
    Link link;
    // The server's greeting and answers start with sequence number 0 too.
    link.ServerSends(Packet(0,
                            "\x0a"
                            "10.11.0-MariaDB") +
                     Packet(1, std::string("\x00\x00", 2)));
    // The login answer is packet 1 of the exchange, no command.
    link.ClientSends(Packet(1, std::string(40, '\x03')));
    // A query whose header and payload come in pieces; its payload holds bytes
    // that would read as a command packet's header.
    link.ClientSends(Packet(0, std::string("\x03SELECT \x00\x00\x00\x00\x03", 13)), {2, 3, 5});
    // Prepare and execute in one piece, then a statement's close.
    link.ClientSends(Packet(0, "\x16SELECT ?") + Packet(0, std::string("\x17\x01\x00\x00\x00", 5)));
    link.ClientSends(Packet(0, std::string("\x19\x01\x00\x00\x00", 5)));
    // A long statement arrives in many reads.
    link.ClientSends(Packet(0, "\x03" + std::string(200000, 'x')), {1, 4, 70000, 70000});

    const LinkProxy::CommandCounts counts = link.Proxy().Commands();
    long total = 0;
    for (long c : counts) {
        total += c;
    }
    EXPECT_EQ(counts[0x03], 2);
    EXPECT_EQ(counts[0x16], 1);
    EXPECT_EQ(counts[0x17], 1);
    EXPECT_EQ(counts[0x19], 1);
    EXPECT_EQ(total, 5);
    // The greeting was answered once; the rest came without an answer between.
    EXPECT_EQ(link.Proxy().RoundTrips(), 1);
}

TEST(LinkProxyCommands, CountsARoundTripForEachAnswerTheClientWaitedFor) {
    Link link;
    const std::string ok = Packet(1, std::string("\x00\x00\x00", 3));
    // An answer counts when the client speaks after it. A statement in
    // pieces, answered in pieces, then prepare and execute together: one.
    link.ClientSends(Packet(0, "\x03SELECT 1"), {3, 2});
    link.ServerSends(ok + ok);
    // Their answers, then a close (no answer) and the next statement: one more.
    link.ClientSends(Packet(0, "\x16SELECT ?") + Packet(0, std::string("\x17\x01\x00", 3)));
    link.ServerSends(ok);
    link.ServerSends(ok);
    link.ClientSends(Packet(0, std::string("\x19\x01\x00\x00\x00", 5)));
    link.ClientSends(Packet(0, "\x03COMMIT"));
    link.ServerSends(ok);
    EXPECT_EQ(link.Proxy().RoundTrips(), 2);
    link.ClientSends(Packet(0, "\x03SELECT 2"));
    EXPECT_EQ(link.Proxy().RoundTrips(), 3);
}

}  // namespace
