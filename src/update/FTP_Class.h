#pragma once
// A small FTP client with anonymous login for the update check: connect to a
// server, tell the last-write date of a remote file, copy a remote file to a
// local path. Passive, binary, synchronous, on libcurl loaded by the first
// Connect. A server that refuses MDTM is asked for its directory listing
// (MLSD, else LIST) for the file time. Connect shows one message when libcurl cannot be loaded or
// the server cannot be reached or refuses the login; later calls then give the zero date or false
// without further messages.

#include "winhelpers/AutomationDate.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <ctime>
#include <memory>

class FTP_Class {
  public:
    FTP_Class();
    // Closes the connection and the session.
    ~FTP_Class();
    FTP_Class(const FTP_Class&) = delete;
    FTP_Class& operator=(const FTP_Class&) = delete;

    // 3 while a file transfer runs, 0 otherwise.
    std::int32_t CurrentState = 0;

    // Bounds of every request: the update check blocks start-up, so a dead,
    // stalled or trickling server must not hold it.
    struct Limits {
        // A lookup moves a few hundred bytes; a minute is ample on any link.
        long lookupSeconds = 60;
        // A build of some tens of MB over a slow branch link (1 Mbit/s) takes
        // about three minutes; the worker waits no longer than five.
        long downloadSeconds = 300;
        // Less than 1 KiB a second for half a minute will not finish in time
        // either: cut it off early.
        long lowSpeedBytes = 1024;
        long lowSpeedSeconds = 30;
        // Several times any build; keeps a wrong or hostile file off the disk.
        std::int64_t maxBytes = 256LL * 1024 * 1024;
    };
    void SetLimits(const Limits& limits) { m_limits = limits; }
    const Limits& GetLimits() const { return m_limits; }

    // Last-write time of the remote file in local time; the zero date when
    // not connected or when the file is missing (which is reported as
    // "FTP: " + path + line break + "File not found.") or the server tells
    // its time neither by MDTM nor in a listing (reported as well).
    winhelpers::AutomationDate GetFileDate(const QString& sFTPFilePath);

    // Copies the remote file over `sLocalFilePath` (an existing file is
    // replaced). False when not connected, the remote file is missing, or the
    // copy failed, came short, ran over the time limit or grew beyond
    // Limits::maxBytes; nothing is shown. A failed copy may leave a
    // partial local file.
    bool DownloadFile(const QString& sFTPFilePath, const QString& sLocalFilePath);

    // Logs in anonymously with the empty password. `sServerName` is a host
    // name, optionally with ":port" ("[v6-address]:port" for IPv6); port 21
    // otherwise. Sets the hourglass pointer and leaves it.
    void Connect(const QString& sServerName);

    // The English text for a WinINet error code. For 12003 `lastResponse` is
    // the server's last response as the response buffer held it (it may be
    // padded with NULs); empty when the server gave none or it did not fit
    // the buffer of 256 characters.
    static QString GetInternetErrorText(long code, const QByteArray& lastResponse = QByteArray());
    // The text up to its first NUL, or all of it.
    static QString CutAtNul(const QString& text);
    // The UTC time stamp of a remote file as a local date-time.
    static winhelpers::AutomationDate RemoteFileTimeToDate(std::time_t utcSeconds);
    // The time of the file `name` in a directory listing: MLSD lines
    // ("modify=YYYYMMDDHHMMSS;...; name", UTC) or Unix LIST lines ("May 03
    // 09:00" in UTC, or "May 03  2024", a calendar date). Zero when the
    // listing has no such file or no time for it. `nowUtc` places a LIST
    // date without a year in the last twelve months.
    static winhelpers::AutomationDate ListedFileDate(const QByteArray& listing, const QString& name,
                                                     const QDateTime& nowUtc);

  private:
    struct Session;
    struct Entry {
        bool found = false;
        std::time_t modified = -1;  // -1 when the server gave no time
        std::int64_t size = -1;     // -1 when the server gave no size
    };

    Entry FindRemoteFile(const QString& remotePath);
    // The time of the remote file from its directory's listing, MLSD first.
    winhelpers::AutomationDate ListedDate(const QString& remotePath);
    bool FetchRemoteFile(const QString& remotePath, const QString& localPath, const Entry& entry,
                         bool failIfExists);

    std::unique_ptr<Session> m_session;  // null when no session was opened
    bool m_connected = false;
    QString m_serverName;
    Limits m_limits;
};
