/*
 * Runs the FTP test server as a child process and supplies addresses at which connecting must
 * fail. The constructor returns only once the server has printed its port, so a test can connect
 * right away. The process ends with the object that holds it.
 */
#include "FtpServer.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif
#include <stdexcept>

FtpServer::FtpServer(const QString& root, const QString& mode, int rate) {
    m_process.emplace(
        QStringLiteral(PELLIX_TEST_PYTHON),
        QStringList{QStringLiteral(PELLIX_FTP_SERVER_SCRIPT), root, QStringLiteral("--mode"), mode,
                    QStringLiteral("--rate"), QString::number(rate)});
    // Waits at most 20,000 ms for a line such as "PORT 2121". Anything else ends in an exception,
    // so no object exists without a usable port.
    const QByteArray line = m_process->FirstLine(20000).trimmed();
    if (!line.startsWith("PORT ")) {
        m_process.reset();
        throw std::runtime_error("FTP test server gave no port: " + line.toStdString());
    }
    m_port = line.mid(5).toInt();
}

FtpServer::~FtpServer() = default;

QString FtpServer::Address() const {
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

#ifdef _WIN32
using socklen_t = int;
#endif

int ClosedPort() {
#ifdef _WIN32
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    const SOCKET fd = started ? ::socket(AF_INET, SOCK_STREAM, 0) : INVALID_SOCKET;
    const bool noSocket = fd == INVALID_SOCKET;
#else
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const bool noSocket = fd < 0;
#endif
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one; getsockname then tells which, in network byte order.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (noSocket || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        throw std::runtime_error("no free loopback port");
    }
    // Bound but never listening, now released: connections are refused.
#ifdef _WIN32
    ::closesocket(fd);
#else
    ::close(fd);
#endif
    return ntohs(addr.sin_port);
}

QString UnresolvableHost() {
    return QString(70, u'a') + QStringLiteral(".invalid");
}
