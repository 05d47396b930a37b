#pragma once
// A TCP proxy on 127.0.0.1 that stands in for the network between the program
// and a server, and breaks it on command: pass, delay, stall, drop, reset, or
// lose the answer to one statement. It runs on a thread of its own, so the
// program can block in a database call while the test changes the link.
// Used by the link-fault tests and, for a slow link, by bench/.

#include <netinet/in.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

// The address 127.0.0.1:port.
sockaddr_in Loopback(int port);

class LinkProxy {
  public:
    // Listens on a free port of 127.0.0.1 and forwards every link it accepts
    // to 127.0.0.1:targetPort.
    explicit LinkProxy(int targetPort);
    ~LinkProxy();
    LinkProxy(const LinkProxy&) = delete;
    LinkProxy& operator=(const LinkProxy&) = delete;

    // The port the program connects to.
    int Port() const { return m_port; }

    // Everything is forwarded at once; what a stall held back goes on now.
    void Pass();
    // Everything is forwarded, each piece `milliseconds` after it came.
    void Delay(int milliseconds) { Delay(std::chrono::milliseconds(milliseconds)); }
    // The same to the microsecond, for a LAN's fraction of a millisecond.
    void Delay(std::chrono::microseconds delay);
    // Nothing moves either way; the links stay open and keep what they hold.
    // New links are accepted and stall too (the server's greeting is held).
    void Stall();
    // Every open link is closed at both ends (FIN), as by a gateway that drops
    // its connections; new links pass.
    void Drop();
    // Every open link is reset at both ends (RST); new links pass.
    void Reset();
    // Links pass until the program sends bytes containing `clientBytes`; they
    // reach the server, and from then on that link is dead: nothing more
    // arrives at either end and a close of the program's end is not passed on
    // (the server keeps its session, as after a lost network).
    void LoseAnswerAfter(const std::string& clientBytes);
    // True once LoseAnswerAfter's bytes went to the server.
    bool AnswerLost() const { return m_answerLost.load(); }

    // Links accepted so far.
    int Links() const { return m_links.load(); }

    // Commands the client side sent on every link so far, by command byte:
    // packets of the MariaDB/MySQL protocol with sequence number 0 (a
    // statement, prepare, execute, ping, ...), counted as they reach the proxy.
    using CommandCounts = std::array<long, 256>;
    CommandCounts Commands() const;
    // Times the client side spoke after the server had spoken since its last
    // bytes, on every link so far: the round trips it waited for. Commands
    // sent together (or without an answer between them) are one.
    long RoundTrips() const { return m_roundTrips.load(); }

  private:
    struct State;
    void Run();
    void Wake();

    int m_port = 0;
    std::atomic<int> m_links{0};
    std::atomic<bool> m_answerLost{false};
    std::array<std::atomic<long>, 256> m_commands{};
    std::atomic<long> m_roundTrips{0};
    std::unique_ptr<State> m_state;
};
