/*
 * Forwards TCP links between a loopback port and a target port from a single thread built around
 * ppoll. The methods that change the link's behaviour store a command under the mutex in State and
 * write a byte to a pipe; Run wakes, copies the commands and acts on them at the top of its next
 * turn. Bytes read from one end of a Link are queued at the other end with a due time and written
 * once that time has come. The links belong to the thread until the destructor has joined it,
 * while the counters are atomics that other threads may read meanwhile.
 */
#include "LinkProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

namespace {

using Clock = std::chrono::steady_clock;

// Drop, Reset and LoseAnswerAfter are no modes: they leave a one-time order in State and set the
// mode back to Pass.
enum class Mode { Pass, Delay, Stall };

void NonBlocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Leaves -1 behind, which Run takes as the sign of a closed end, so a second call does nothing.
void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Closed with RST instead of FIN.
void AbortFd(int& fd) {
    if (fd >= 0) {
        // Lingering switched on with a time of 0 makes close() discard unsent data and send the
        // RST.
        linger l{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        CloseFd(fd);
    }
}

// The bytes of one read and the earliest time they may be written. After a partial write the rest
// stays here under the same due time.
struct Piece {
    Clock::time_point due;
    std::string bytes;
};

// One end of a link: the bytes still to be written to it, and whether its
// peer will send no more.
struct End {
    int fd = -1;
    std::deque<Piece> out;
    bool eof = false;          // this end sent its FIN
    bool shutdownDue = false;  // the other end's FIN is to be passed on once `out` is written
};

// Where the client's byte stream stands in the protocol's packets: the header
// (3 bytes length, 1 byte sequence number) being read, or the payload's rest.
struct PacketReader {
    unsigned char header[4] = {};
    int headerBytes = 0;
    std::size_t payloadLeft = 0;
    bool commandByteDue = false;  // the payload's first byte names the command

    // Reads need not match packets, so the position is kept between calls. For the bytes 05 00 00
    // 00 03 and four more, the header gives a payload of 5 with sequence number 0, `count` gets
    // 03, and all 5 payload bytes are skipped. Had the read ended after the 03, payloadLeft would
    // stay at 4 for the next call.
    template <class Count>
    void Feed(const char* data, std::size_t n, Count&& count) {
        for (std::size_t i = 0; i < n;) {
            if (payloadLeft > 0) {
                if (commandByteDue) {
                    count(static_cast<unsigned char>(data[i]));
                    commandByteDue = false;
                }
                const std::size_t skip = std::min(payloadLeft, n - i);
                payloadLeft -= skip;
                i += skip;
                continue;
            }
            header[headerBytes++] = static_cast<unsigned char>(data[i++]);
            if (headerBytes == 4) {
                headerBytes = 0;
                // The length is little-endian: 10 01 00 (hex) is 16 + 256 = 272 bytes.
                payloadLeft = header[0] | (header[1] << 8) | (header[2] << 16);
                // Only a packet with sequence number 0 opens a command, and an empty payload has
                // no byte that could name one.
                commandByteDue = header[3] == 0 && payloadLeft > 0;
            }
        }
    }
};

struct Link {
    End client;
    End server;
    bool dead = false;  // its answer was lost: nothing moves any more
    PacketReader fromClient;
    // Set by bytes from the server and cleared by the next bytes from the client, which then count
    // as one round trip.
    bool serverSpoke = false;  // since the client's last bytes
};

}  // namespace

struct LinkProxy::State {
    int listenFd = -1;
    // The thread polls wake[0]; Wake() writes to wake[1].
    int wake[2] = {-1, -1};
    int target = 0;
    std::thread thread;

    std::mutex mutex;  // guards the commands below
    bool stop = false;
    Mode mode = Mode::Pass;
    std::chrono::microseconds delay{0};
    bool dropNow = false;
    bool resetNow = false;
    std::string losePattern;

    // A list, because Run keeps pointers to its elements during a turn and accepting a new link
    // must not move them.
    std::list<Link> links;  // the proxy thread's own
};

LinkProxy::LinkProxy(int targetPort) : m_state(std::make_unique<State>()) {
    State& s = *m_state;
    s.target = targetPort;
    s.listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(s.listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Port 0 lets the system choose a free port; getsockname() then writes the chosen one back
    // into `a`.
    sockaddr_in a = Loopback(0);
    socklen_t len = sizeof a;
    if (s.listenFd < 0 || ::bind(s.listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(s.listenFd, 64) != 0 ||
        getsockname(s.listenFd, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
        ::pipe(s.wake) != 0) {
        throw std::runtime_error("LinkProxy: cannot listen on 127.0.0.1");
    }
    m_port = ntohs(a.sin_port);
    // Run accepts and drains in loops that end when the call would block, so both descriptors must
    // be non-blocking.
    NonBlocking(s.listenFd);
    NonBlocking(s.wake[0]);
    // Started last, since Run uses the sockets and the pipe from its first turn on.
    s.thread = std::thread([this] { Run(); });
}

LinkProxy::~LinkProxy() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stop = true;
    }
    Wake();
    // Links and descriptors may be touched here only after the join; before it the thread could
    // still be using them.
    m_state->thread.join();
    for (Link& l : m_state->links) {
        CloseFd(l.client.fd);
        CloseFd(l.server.fd);
    }
    CloseFd(m_state->listenFd);
    CloseFd(m_state->wake[0]);
    CloseFd(m_state->wake[1]);
}

// The byte stays in the pipe until it is read, so a command given while the thread is busy still
// ends its next wait at once.
void LinkProxy::Wake() {
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(m_state->wake[1], &c, 1);
}

void LinkProxy::Pass() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->mode = Mode::Pass;
    }
    Wake();
}

void LinkProxy::Delay(std::chrono::microseconds delay) {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->mode = Mode::Delay;
        // Applies to bytes read from now on; pieces already queued keep their due time.
        m_state->delay = delay;
    }
    Wake();
}

LinkProxy::CommandCounts LinkProxy::Commands() const {
    CommandCounts counts{};
    for (std::size_t i = 0; i < counts.size(); ++i) {
        // Each counter is loaded on its own, so while traffic flows the copy is not a picture of
        // one single moment.
        counts[i] = m_commands[i].load();
    }
    return counts;
}

void LinkProxy::Stall() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->mode = Mode::Stall;
    }
    Wake();
}

void LinkProxy::Drop() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->dropNow = true;
        m_state->mode = Mode::Pass;
    }
    Wake();
}

void LinkProxy::Reset() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->resetNow = true;
        m_state->mode = Mode::Pass;
    }
    Wake();
}

void LinkProxy::LoseAnswerAfter(const std::string& clientBytes) {
    // Cleared before the new pattern is stored; afterwards, it could wipe out a loss the thread
    // had just reported.
    m_answerLost = false;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->losePattern = clientBytes;
        m_state->mode = Mode::Pass;
    }
    Wake();
}

void LinkProxy::Run() {
    State& s = *m_state;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        Mode mode;
        std::chrono::microseconds delay;
        bool drop;
        bool reset;
        {
            std::lock_guard lock(s.mutex);
            if (s.stop) {
                return;
            }
            mode = s.mode;
            delay = s.delay;
            // Taking the order also clears it, so it hits the links open now and not those
            // accepted later. If both orders are pending, the reset wins.
            drop = std::exchange(s.dropNow, false);
            reset = std::exchange(s.resetNow, false);
        }
        if (drop || reset) {
            for (Link& l : s.links) {
                if (reset) {
                    AbortFd(l.client.fd);
                    AbortFd(l.server.fd);
                } else {
                    CloseFd(l.client.fd);
                    CloseFd(l.server.fd);
                }
            }
            s.links.clear();
        }

        // What to wait for.
        const auto now = Clock::now();
        // Entries 0 and 1 are the pipe and the listener. `owners` gets empty entries for them so
        // that the same index fits both vectors.
        std::vector<pollfd> fds{{s.wake[0], POLLIN, 0}, {s.listenFd, POLLIN, 0}};
        std::vector<std::pair<Link*, End*>> owners{{nullptr, nullptr}, {nullptr, nullptr}};
        auto nextDue = Clock::time_point::max();
        for (Link& l : s.links) {
            for (End* e : {&l.client, &l.server}) {
                if (e->fd < 0) {
                    continue;
                }
                short events = 0;
                if (l.dead) {
                    events = POLLIN;  // read and thrown away; a close is noticed
                } else if (mode != Mode::Stall) {
                    if (!e->eof) {
                        events |= POLLIN;
                    }
                    if (!e->out.empty()) {
                        // Only the front piece counts: if the delay was shortened, a later piece
                        // may be due earlier, but it still waits so that the bytes keep their
                        // order.
                        if (e->out.front().due <= now) {
                            events |= POLLOUT;
                        } else {
                            nextDue = std::min(nextDue, e->out.front().due);
                        }
                    } else if (e->shutdownDue) {
                        ::shutdown(e->fd, SHUT_WR);
                        // Reached only with an empty queue, so the FIN follows the last byte, and
                        // cleared so that it is passed on once.
                        e->shutdownDue = false;
                    }
                }
                // An end with nothing to wait for is left out altogether, because poll reports
                // hang-ups and errors even when not asked. A stalled link would otherwise react to
                // a close.
                if (events != 0) {
                    fds.push_back({e->fd, events, 0});
                    owners.emplace_back(&l, e);
                }
            }
        }
        // To the microsecond: a delay below a millisecond is a LAN's.
        timespec timeout{};
        // 250 microseconds become 0 s and 250,000 ns. Without a waiting piece ppoll gets no
        // timeout and sleeps until a descriptor is ready.
        if (nextDue != Clock::time_point::max()) {
            const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(nextDue - now);
            timeout.tv_sec = static_cast<time_t>(wait.count() / 1000000000);
            timeout.tv_nsec = static_cast<long>(wait.count() % 1000000000);
        }
        if (::ppoll(fds.data(), fds.size(),
                    nextDue != Clock::time_point::max() ? &timeout : nullptr, nullptr) < 0 &&
            errno != EINTR) {
            return;
        }

        if (fds[0].revents & POLLIN) {
            char drain[64];
            // Several wake-ups may have piled up; one turn serves them all, as the commands are
            // read from State.
            while (::read(s.wake[0], drain, sizeof drain) > 0) {
            }
        }
        if (fds[1].revents & POLLIN) {
            for (;;) {
                const int c = ::accept(s.listenFd, nullptr, nullptr);
                if (c < 0) {
                    break;
                }
                const int t = ::socket(AF_INET, SOCK_STREAM, 0);
                const sockaddr_in to = Loopback(s.target);
                // The connect runs while the socket still blocks, so its result is known here. If
                // the target refuses, the client sees a reset.
                if (t < 0 || ::connect(t, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
                    int fd = c;
                    AbortFd(fd);
                    if (t >= 0) {
                        ::close(t);
                    }
                    continue;
                }
                int on = 1;
                // Without this, small pieces could be held back by the system and add a delay of
                // their own.
                setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                setsockopt(t, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                NonBlocking(c);
                NonBlocking(t);
                Link& l = s.links.emplace_back();
                l.client.fd = c;
                l.server.fd = t;
                ++m_links;
            }
        }

        // Links accepted just above are not in `fds` yet; they are polled from the next turn on.
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            Link& l = *owners[i].first;
            End& e = *owners[i].second;
            End& other = &e == &l.client ? l.server : l.client;
            // The link's other end may have come first in this turn and closed both.
            if (e.fd < 0) {
                continue;
            }
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::read(e.fd, buffer.data(), buffer.size());
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                    if (l.dead || n < 0) {
                        // A dead link passes no close on: only this end goes.
                        CloseFd(e.fd);
                        if (!l.dead) {
                            CloseFd(other.fd);
                        }
                        continue;
                    }
                    // A FIN ends one direction only: a client that has finished sending can still
                    // receive the rest of the answer.
                    e.eof = true;
                    other.shutdownDue = true;
                } else if (n > 0 && !l.dead) {
                    std::string bytes(buffer.data(), static_cast<std::size_t>(n));
                    bool lose = false;
                    if (&e == &l.client) {
                        // Two client reads in a row with no server bytes between them count once
                        // at most.
                        if (std::exchange(l.serverSpoke, false)) {
                            ++m_roundTrips;
                        }
                        l.fromClient.Feed(bytes.data(), bytes.size(),
                                          [this](unsigned char c) { ++m_commands[c]; });
                        std::lock_guard lock(s.mutex);
                        // find() matches an empty pattern everywhere, so the empty string has to
                        // mean that no order is pending.
                        if (!s.losePattern.empty() &&
                            bytes.find(s.losePattern) != std::string::npos) {
                            // One order costs one link; the others go on.
                            s.losePattern.clear();
                            lose = true;
                        }
                    } else {
                        l.serverSpoke = true;
                    }
                    if (lose) {
                        // These bytes still reach the server; then the link is dead.
                        std::size_t sent = 0;
                        // The socket is non-blocking, so a send may take only a part, or nothing
                        // with EAGAIN; the loop goes on from `sent`. MSG_NOSIGNAL makes a closed
                        // connection an error instead of a signal that ends the process.
                        while (sent < bytes.size()) {
                            const ssize_t w = ::send(other.fd, bytes.data() + sent,
                                                     bytes.size() - sent, MSG_NOSIGNAL);
                            if (w <= 0 && errno != EAGAIN && errno != EINTR) {
                                break;
                            }
                            sent += w > 0 ? static_cast<std::size_t>(w) : 0;
                        }
                        l.dead = true;
                        l.client.out.clear();
                        l.server.out.clear();
                        // Set after the send loop, so whoever sees it true knows that the sending
                        // is over.
                        m_answerLost = true;
                    } else {
                        // In Pass mode the piece is due at once and goes out when a later turn
                        // finds the socket writable.
                        const auto due =
                            Clock::now() +
                            (mode == Mode::Delay ? delay : std::chrono::microseconds(0));
                        other.out.push_back({due, std::move(bytes)});
                    }
                }
            }
            // Checked again because the read above may have closed this end or declared the link
            // dead.
            if ((fds[i].revents & POLLOUT) && !l.dead && e.fd >= 0) {
                const auto t = Clock::now();
                while (!e.out.empty() && e.out.front().due <= t) {
                    Piece& p = e.out.front();
                    const ssize_t w = ::send(e.fd, p.bytes.data(), p.bytes.size(), MSG_NOSIGNAL);
                    if (w < 0) {
                        if (errno != EAGAIN && errno != EINTR) {
                            CloseFd(e.fd);
                            CloseFd(other.fd);
                        }
                        break;
                    }
                    // If send took 40,000 of 65,536 bytes, 25,536 stay at the front and wait for
                    // the next POLLOUT.
                    p.bytes.erase(0, static_cast<std::size_t>(w));
                    if (!p.bytes.empty()) {
                        break;
                    }
                    e.out.pop_front();
                }
            }
        }
        // Removal waits until the end of the turn because `owners` points into the list. A link
        // goes when both ends are closed, or when both have sent their FIN and nothing is left to
        // write; closing then also sends a FIN still due.
        s.links.remove_if([](Link& l) {
            const bool finished =
                l.client.eof && l.server.eof && l.client.out.empty() && l.server.out.empty();
            if (finished) {
                CloseFd(l.client.fd);
                CloseFd(l.server.fd);
            }
            return (l.client.fd < 0 && l.server.fd < 0) || finished;
        });
    }
}
