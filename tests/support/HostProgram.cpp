/*
 * Runs programs of the host machine for the tests and collects their exit code and output, with
 * one implementation for Wine and one for everything else. Under Wine a detached shell writes the
 * results into files in a temporary directory, and the test polls for a marker file that is
 * renamed into place, so its existence means its content is complete. Elsewhere QProcess delivers
 * the same results directly. Short runs go through RunHostProgram, on which RunTool and the Wine
 * server's shutdown build; a HostServer ties a long-running program to the lifetime of an object.
 */
#include "HostProgram.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <stdexcept>

#include <gtest/gtest.h>

#ifdef _WIN32
#include "platform/WindowsApi.h"
#endif

namespace {

#ifdef _WIN32
// A file that can't be opened reads as empty, so callers can't tell a missing file from an empty
// one.
QByteArray ReadWhole(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Waits until `path` exists; false after `timeoutMs`.
bool WaitForFile(const QString& path, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // The file is looked for before the deadline is checked, so even a timeout of 0 finds one that
    // is already there.
    while (!QFile::exists(path)) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

// Starts a Linux program from Wine: no handle, no output, no exit code. The
// program inherits the test's standard handles, which its runner waits on:
// the scripts below give them up first.
void StartOnHost(const QStringList& argv) {
    // Reports only that the launch itself failed. Whatever goes wrong later inside the shell shows
    // up as a result file that never appears or as the exit code in it. argv must not be empty.
    if (!QProcess::startDetached(argv.first(), argv.mid(1))) {
        throw std::runtime_error("cannot start " + argv.join(u' ').toStdString());
    }
}
#endif

}  // namespace

QString HostPath(const QString& path) {
#ifdef _WIN32
    // Needs a drive letter, a colon and a slash: "C:/t/a.pdf" is translated, while "-c", "/bin/sh"
    // and "pdftotext" pass unchanged. That is why callers can send every argument through here
    // without sorting out the paths.
    static const QRegularExpression windowsPath(QStringLiteral("^[A-Za-z]:[\\\\/]"));
    if (!windowsPath.match(path).hasMatch()) {
        return path;
    }
    // Wine's own export: the Unix file name of a DOS one.
    using ToUnix = char*(__cdecl*)(const wchar_t*);
    // Looked up once and kept. The export exists only in Wine's kernel32, so a null pointer here
    // is an expected outcome.
    static const auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (toUnix == nullptr) {
        return path;  // a real Windows: there is no other side
    }
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    char* unixName = toUnix(native.c_str());
    if (unixName == nullptr) {
        return path;
    }
    const QString result = QString::fromUtf8(unixName);
    // Wine allocates the name on the process heap and leaves freeing it to the caller; the QString
    // above already holds a copy.
    HeapFree(GetProcessHeap(), 0, unixName);
    return result;
#else
    return path;
#endif
}

// On a timeout the result keeps its defaults, finished false and exitCode -1, and out and err stay
// empty.
HostRun RunHostProgram(const QString& program, const QStringList& args, int timeoutMs) {
    HostRun run;
#ifdef _WIN32
    QTemporaryDir dir;
    if (!dir.isValid()) {
        return run;
    }
    const QString out = dir.filePath(QStringLiteral("out"));
    const QString err = dir.filePath(QStringLiteral("err"));
    const QString rc = dir.filePath(QStringLiteral("rc"));
    // The exit code's file appears complete or not at all.
    QStringList argv{QStringLiteral("/bin/sh"),
                     QStringLiteral("-c"),
                     QStringLiteral("o=$1 e=$2 r=$3; shift 3; exec </dev/null >\"$o\" 2>\"$e\"; "
                                    "\"$@\"; echo $? >\"$r.new\" && mv \"$r.new\" \"$r\""),
                     QStringLiteral("sh"),
                     HostPath(out),
                     HostPath(err),
                     HostPath(rc),
                     HostPath(program)};
    // After "shift 3" the shell's "$@" is the program and these arguments. They are never pasted
    // into the script's text, so blanks or quotes in them need no escaping for the shell.
    for (const QString& a : args) {
        argv << HostPath(a);
    }
    StartOnHost(argv);
    // The shell writes this file last, after the program has ended, so out and err are read only
    // once it is there.
    if (!WaitForFile(rc, timeoutMs)) {
        return run;
    }
    run.finished = true;
    // The file holds the number and echo's line break, "3\n" for 3. A program the shell can't find
    // counts as finished with 127, whereas the QProcess branch reports it as not finished.
    run.exitCode = ReadWhole(rc).trimmed().toInt();
    run.out = ReadWhole(out);
    run.err = ReadWhole(err);
#else
    QProcess p;
    p.start(program, args);
    // Also false when the program could not be started at all, not only when time runs out.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        return run;
    }
    // A crash counts as not finished and gives -1, but what the program printed before it is still
    // collected below.
    run.finished = p.exitStatus() == QProcess::NormalExit;
    run.exitCode = run.finished ? p.exitCode() : -1;
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
#endif
    return run;
}

QString RunTool(const QString& program, const QStringList& args) {
    const HostRun run = RunHostProgram(program, args);
    // Both checks are non-fatal: the test is marked as failed, yet the caller still gets whatever
    // was printed, possibly an empty string.
    EXPECT_TRUE(run.finished) << program.toStdString() << " did not finish";
    EXPECT_EQ(run.exitCode, 0) << program.toStdString() << ": " << run.err.toStdString();
    return QString::fromUtf8(run.out);
}

#ifdef _WIN32
// The server leads a process group of its own, whose id it writes first; its
// input is a pipe from a sleep that outlives any test. Ending the group ends
// both. Its standard error goes to a file, shown when the server ends.
struct HostServer::Impl {
    // Must stay the first member, since the three paths below are built from it during
    // initialisation.
    QTemporaryDir dir;
    QString out = dir.filePath(QStringLiteral("out"));
    QString err = dir.filePath(QStringLiteral("err"));
    QString group = dir.filePath(QStringLiteral("group"));
};

HostServer::HostServer(const QString& program, const QStringList& args)
    : m_impl(std::make_unique<Impl>()) {
    if (!m_impl->dir.isValid()) {
        throw std::runtime_error("no directory for the server's output");
    }
    // setsid makes the shell the leader of a new group, so its own pid, $$, is the group's id. It
    // is written before the pipeline starts and renamed into place, so the destructor never reads
    // half a number.
    QStringList argv{QStringLiteral("/usr/bin/setsid"),
                     QStringLiteral("/bin/sh"),
                     QStringLiteral("-c"),
                     QStringLiteral("o=$1 e=$2 g=$3; shift 3; exec </dev/null >\"$o\" 2>\"$e\"; "
                                    "echo $$ >\"$g.new\" && mv \"$g.new\" \"$g\"; "
                                    "sleep 3600 | \"$@\""),
                     QStringLiteral("sh"),
                     HostPath(m_impl->out),
                     HostPath(m_impl->err),
                     HostPath(m_impl->group),
                     HostPath(program)};
    for (const QString& a : args) {
        argv << HostPath(a);
    }
    StartOnHost(argv);
}

HostServer::~HostServer() {
    // The object may go before the shell has got as far as writing its id; without this wait the
    // server would be left running.
    if (WaitForFile(m_impl->group, 10000)) {
        const QByteArray group = ReadWhole(m_impl->group).trimmed();
        // With 4711 in the file this runs "kill -TERM -4711"; the minus before the number
        // addresses the whole group: shell, sleep and server.
        const HostRun kill = RunHostProgram(
            QStringLiteral("kill"),
            {QStringLiteral("-TERM"), QStringLiteral("-") + QString::fromLatin1(group)}, 10000);
        // Only a warning, because a destructor must not throw.
        if (!kill.finished || kill.exitCode != 0) {
            qWarning("server group %s not ended: %s", group.constData(), kill.err.constData());
        }
    }
    const QByteArray err = ReadWhole(m_impl->err);
    if (!err.isEmpty()) {
        qWarning("%s", err.constData());
    }
}

QByteArray HostServer::FirstLine(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // The file is read from its start each time, so a half-written line is completed on a
        // later round and a second call returns the same first line.
        const QByteArray out = ReadWhole(m_impl->out);
        if (out.contains('\n')) {
            return out.left(out.indexOf('\n'));
        }
        if (deadline.hasExpired()) {
            return QByteArray();
        }
        QThread::msleep(20);
    }
}
#else
struct HostServer::Impl {
    QProcess process;
    QByteArray out;
};

HostServer::HostServer(const QString& program, const QStringList& args)
    : m_impl(std::make_unique<Impl>()) {
    QProcess& p = m_impl->process;
    // Standard error goes straight to the test's own, leaving only standard output to be read in
    // FirstLine.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        throw std::runtime_error("cannot start " + program.toStdString() + ": " +
                                 p.errorString().toStdString());
    }
}

HostServer::~HostServer() {
    QProcess& p = m_impl->process;
    if (p.state() != QProcess::NotRunning) {
        p.terminate();  // SIGTERM to the server's own pid
        // Five seconds to end in order, then SIGKILL; the second wait collects the process before
        // QProcess is destroyed.
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished(5000);
        }
    }
}

QByteArray HostServer::FirstLine(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // Kept in the object, so a piece such as "PO" left by a call that timed out is still there
    // when the next one reads "RT\n".
    QByteArray& out = m_impl->out;
    while (!out.contains('\n') && !deadline.hasExpired()) {
        // False when the time is up or the process has ended; either way no further wait would
        // help.
        if (!m_impl->process.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            break;
        }
        out += m_impl->process.readAllStandardOutput();
    }
    return out.contains('\n') ? out.left(out.indexOf('\n')) : QByteArray();
}
#endif
