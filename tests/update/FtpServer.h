#pragma once
// A loopback FTP server for one test (ftp_server.py on pyftpdlib), serving a
// directory read-only to the anonymous user. Started by the constructor,
// stopped in the destructor.

#include "HostProgram.h"

#include <QString>

#include <optional>

class FtpServer {
  public:
    // `mode`: normal, noanon, rejectuser, busy, busylong, cut, nomdtm,
    // nomdtmmlsd, nodate (see ftp_server.py). `rate`: downloads at no more
    // than this many bytes a second; 0 for no limit.
    explicit FtpServer(const QString& root, const QString& mode = QStringLiteral("normal"),
                       int rate = 0);
    ~FtpServer();
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    int Port() const { return m_port; }
    // "127.0.0.1:<port>", as the update-server setting names it.
    QString Address() const;

  private:
    std::optional<HostServer> m_process;
    int m_port = 0;
};

// A loopback port with nothing listening on it.
int ClosedPort();

// A host name that fails to resolve without asking any name server: a DNS
// label may have at most 63 characters, so the resolver refuses it locally.
QString UnresolvableHost();
