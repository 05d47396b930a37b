#pragma once
// Programs of the test machine that tests start: pdftotext, zbarimg, the FTP
// server, the repository's scripts. In the Windows build the tests run under
// Wine, which starts a Linux program for a Windows one but hands it neither
// the program's exit code nor its output; there the program runs through
// /bin/sh, which writes both into files, and every file argument is given as
// the path the Linux program sees.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

struct HostRun {
    bool finished = false;  // ended within the time given
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs `program` (a name looked up in PATH, or a path) with `args` and waits
// at most `timeoutMs` for it to end.
HostRun RunHostProgram(const QString& program, const QStringList& args, int timeoutMs = 60000);

// Runs a tool the test reads a result with (pdftotext, pdfinfo, pdftoppm,
// zbarimg): its standard output. A tool that does not end, or ends with an
// error, fails the test, naming what the tool said.
QString RunTool(const QString& program, const QStringList& args);

// `path` as the machine's programs see it: itself on Linux, under Wine the
// Linux path of a Windows one ("C:/users/..." or "Z:\work\...").
QString HostPath(const QString& path);

// A server program of the machine, running until the object goes. Its
// standard input stays open while it runs (a server may end when it closes);
// its standard error goes to the test's.
class HostServer {
  public:
    // Throws std::runtime_error when the program cannot be started.
    HostServer(const QString& program, const QStringList& args);
    ~HostServer();  // ends the server
    HostServer(const HostServer&) = delete;
    HostServer& operator=(const HostServer&) = delete;

    // The server's standard output up to its first line break, waiting at
    // most `timeoutMs` for it; empty when none came.
    QByteArray FirstLine(int timeoutMs);

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
