/*
 * Runs the Python FTP server as a child process for the lifetime of one object. The constructor
 * waits for the line that names the port, Address() hands it to the client, and the destructor
 * ends the child. Two helpers supply addresses at which a connect must fail.
 */
#include "FtpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QDeadlineTimer>
#include <stdexcept>

FtpServer::FtpServer(const QString& root, const QString& mode, int rate) {
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(PELLIX_TEST_PYTHON),
                    {QStringLiteral(PELLIX_FTP_SERVER_SCRIPT), root, QStringLiteral("--mode"), mode,
                     QStringLiteral("--rate"), QString::number(rate)});
    if (!m_process.waitForStarted(10000)) {
        throw std::runtime_error("FTP test server did not start: " +
                                 m_process.errorString().toStdString());
    }
    QDeadlineTimer deadline(20000);
    QByteArray out;
    // Output may come in pieces, so it is gathered up to the first line end, within 20 seconds
    // overall.
    while (!out.contains('\n') && !deadline.hasExpired()) {
        if (!m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            break;
        }
        out += m_process.readAllStandardOutput();
    }
    const QByteArray line = out.left(out.indexOf('\n')).trimmed();
    if (!line.startsWith("PORT ")) {
        // A throwing constructor means the destructor never runs, so the child is ended here.
        m_process.kill();
        m_process.waitForFinished(5000);
        throw std::runtime_error("FTP test server gave no port: " + out.toStdString());
    }
    // Skips the five characters of "PORT ": "PORT 2121" gives 2121.
    m_port = line.mid(5).toInt();
}

FtpServer::~FtpServer() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();  // SIGTERM to the server's own pid
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

QString FtpServer::Address() const {
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free one; getsockname then tells which.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        throw std::runtime_error("no free loopback port");
    }
    ::close(fd);  // bound but never listening, now released: connections are refused
    return ntohs(addr.sin_port);
}

QString UnresolvableHost() {
    return QString(70, u'a') + QStringLiteral(".invalid");
}
