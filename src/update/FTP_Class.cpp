/*
 * Speaks FTP through libcurl for the update check: it logs in anonymously, reads a file's date and
 * size and downloads it, showing errors with the texts of the WinINet codes. Connect has to
 * succeed first; it builds the Session, whose easy handle and control connection the later
 * requests share. Options stay set on that handle, so a request sets those it depends on and takes
 * back those that would disturb the next one. GetFileDate falls back on a directory listing when
 * the server gives no time, and DownloadFile looks up the size first so that FetchRemoteFile can
 * check the result against it.
 */
#include "update/FTP_Class.h"

#include "platform/dialogs/DialogService.h"
#include "update/CurlLibrary.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrl>

#include <utility>

namespace {

// WinINet error codes whose texts the program shows.
constexpr long kErrTimeout = 12002;
// The one code whose text comes from the server's own reply; the table in GetInternetErrorText has
// no row for it.
constexpr long kErrExtended = 12003;
constexpr long kErrNameNotResolved = 12007;
constexpr long kErrIncorrectUserName = 12013;
constexpr long kErrIncorrectPassword = 12014;
constexpr long kErrLoginFailure = 12015;
constexpr long kErrCannotConnect = 12029;

constexpr long kDefaultPort = 21;
// The response buffer the server's last response is read into.
constexpr qsizetype kResponseBufferSize = 256;

// Lookups transfer nothing; libcurl would pass the file's facts on as header
// lines, which go nowhere.
size_t Discard(char*, size_t size, size_t count, void*) {
    // libcurl takes a smaller count than it passed as a write error and aborts, so the whole block
    // is reported as consumed.
    return size * count;
}

// Shown by Connect when libcurl is missing; the update check then ends as
// with an unreachable server.
QString LibraryMissingText(const QString& why) {
    return QStringLiteral("Die FTP-Bibliothek ") + update::CurlLibraryFile() +
           QStringLiteral(" konnte nicht geladen werden, die Prüfung auf ein Update entfällt.") +
           (why.isEmpty() ? QString() : QStringLiteral("\r\n") + why);
}

// Host and port of "host", "host:port", "[v6]" or "[v6]:port".
std::pair<QString, long> SplitServerName(const QString& name) {
    // Brackets are tried first, because the colons inside an IPv6 address would be mistaken for
    // the one before a port.
    static const QRegularExpression bracketed(QStringLiteral(R"(^\[([^\]]*)\](?::(\d{1,5}))?$)"));
    // No colon is allowed in the host part, so a bare IPv6 address such as "fe80::1" does not
    // match and stays whole, with the default port; Connect puts the brackets around it.
    static const QRegularExpression withPort(QStringLiteral(R"(^([^:]*):(\d{1,5})$)"));
    QString host = name.trimmed();
    long port = kDefaultPort;
    QRegularExpressionMatch m = bracketed.match(host);
    if (!m.hasMatch()) {
        m = withPort.match(host);
    }
    if (m.hasMatch()) {
        host = m.captured(1);
        if (m.lastCapturedIndex() >= 2 && !m.captured(2).isEmpty()) {
            const long p = m.captured(2).toLong();
            // Port 0 marks a number out of range: "host:70000" gives {"host", 0}, and Connect then
            // fails without contacting a server.
            port = (p >= 1 && p <= 65535) ? p : 0;
        }
    }
    return {host, port};
}

// "/pub/x" as the path part of an FTP URL that names it from the root.
QByteArray UrlPath(const QString& remotePath) {
    // In an FTP URL the slash after the host only separates; a path that starts at the root needs
    // its own slash, encoded. "/pub/x" becomes "/%2Fpub/x", while "pub/x" becomes "/pub/x", which
    // is relative to the login directory. The other slashes are left as they are, and characters
    // such as blanks or "#" are percent-encoded.
    QString path = remotePath;
    QByteArray prefix = "/";
    if (path.startsWith(u'/')) {
        prefix += "%2F";
        path.remove(0, 1);
    }
    return prefix + QUrl::toPercentEncoding(path, "/");
}

}  // namespace

// The libcurl easy handle (the session; the connection it keeps open is
// reused by every later request) and a trace of the control connection
// for the error texts.
struct FTP_Class::Session {
    explicit Session(const update::CurlLibrary& library) : lib(library) {}
    // Not copyable: the destructor frees both handles, and libcurl holds this object's address as
    // the user pointer of Trace.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Refers to the table that update::Curl keeps, which must not be reset while a session exists.
    const update::CurlLibrary& lib;
    CURL* curl = nullptr;
    CURLU* url = nullptr;
    QByteArray lastCommand;   // verb only: the password never goes into the trace
    QByteArray lastResponse;  // the lines of the server's latest reply

    ~Session() {
        // Either handle may still be null, when Connect gave up half way through creating them.
        if (url) {
            lib.url_cleanup(url);
        }
        if (curl) {
            lib.easy_cleanup(curl);  // sends QUIT and closes the connection
        }
    }

    // Called by libcurl for every piece of its verbose output; only the commands sent and the
    // reply lines received are used. ErrorCode and ResponseBuffer read what is gathered here, so
    // the trace has to be switched on before the first request.
    static int Trace(CURL*, curl_infotype type, char* data, size_t size, void* user) {
        auto* self = static_cast<Session*>(user);
        const QByteArray line(data, static_cast<qsizetype>(size));
        if (type == CURLINFO_HEADER_OUT) {
            self->lastCommand = line.trimmed().split(' ').value(0).toUpper();
            // A new command makes the old reply obsolete; without this an error text could quote
            // the answer to an earlier command.
            self->lastResponse.clear();
        } else if (type == CURLINFO_HEADER_IN) {
            // A new reply after a complete one (final line "ddd text") starts afresh.
            const QList<QByteArray> lines = self->lastResponse.split('\n');
            // The text ends in a newline, so the last element of the split is empty and the last
            // full line is the one before it. After "220-Welcome" the fourth character is "-", so
            // the reply goes on and the next line is added; after "220 Ready" it is a blank, so
            // the next line begins a new reply.
            const QByteArray last = lines.size() >= 2 ? lines.at(lines.size() - 2) : QByteArray();
            if (last.size() >= 4 && last.at(3) == ' ') {
                self->lastResponse.clear();
            }
            self->lastResponse += line;
        }
        return 0;
    }

    // One request, bounded in time and speed.
    CURLcode Perform(long seconds, const FTP_Class::Limits& limits) {
        // `seconds` limits the whole request; the two speed options end it earlier when the
        // transfer stays below lowSpeedBytes per second for lowSpeedSeconds.
        lib.easy_setopt(curl, CURLOPT_TIMEOUT, seconds);
        lib.easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytes);
        lib.easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds);
        return lib.easy_perform(curl);
    }

    // Points the next request at `remotePath`, keeping the scheme, host and port that Connect
    // stored in the URL handle. False means that the path was refused and no request may follow.
    bool SetPath(const QString& remotePath) {
        return lib.url_set(url, CURLUPART_PATH, UrlPath(remotePath).constData(), 0) == CURLUE_OK &&
               lib.easy_setopt(curl, CURLOPT_CURLU, url) == CURLE_OK;
    }

    // The response as the fixed response buffer would hold it: a response
    // that does not fit with its closing NUL is not read at all.
    QByteArray ResponseBuffer() const {
        QByteArray r = lastResponse;
        while (r.endsWith('\n') || r.endsWith('\r')) {
            r.chop(1);
        }
        // At most 255 bytes fit beside the NUL; a reply of 256 gives an empty array, for which
        // GetInternetErrorText uses its general sentence.
        return r.size() < kResponseBufferSize ? r : QByteArray();
    }

    // Translates a libcurl result into the WinINet code whose text is shown. It must run before
    // another request, since it also looks at the last command and reply. Where no code fits, 0
    // leads to "Error details not available."
    long ErrorCode(CURLcode rc) const {
        // libcurl reports the server's "421 Service not available" as a
        // timeout; it is the server's own answer.
        if (lastResponse.startsWith("421")) {
            return kErrExtended;
        }
        switch (rc) {
            case CURLE_COULDNT_RESOLVE_HOST:
            case CURLE_URL_MALFORMAT:  // a host name the URL parser refused
                return kErrNameNotResolved;
            case CURLE_COULDNT_CONNECT:
                return kErrCannotConnect;
            case CURLE_OPERATION_TIMEDOUT:
                return kErrTimeout;
            case CURLE_LOGIN_DENIED:
                // libcurl has one code for every refused login; the command sent last tells which
                // step failed. A refusal right after USER gives 12013, one after PASS 12014, and
                // any other 12015.
                if (lastCommand == "USER") {
                    return kErrIncorrectUserName;
                }
                if (lastCommand == "PASS") {
                    return kErrIncorrectPassword;
                }
                return kErrLoginFailure;
            // In these cases the server was reached but a command or its answer went wrong, so its
            // own reply explains more than a fixed text.
            case CURLE_WEIRD_SERVER_REPLY:
            case CURLE_REMOTE_ACCESS_DENIED:
            case CURLE_FTP_ACCEPT_FAILED:
            case CURLE_FTP_WEIRD_PASS_REPLY:
            case CURLE_FTP_WEIRD_PASV_REPLY:
            case CURLE_FTP_WEIRD_227_FORMAT:
            case CURLE_FTP_CANT_GET_HOST:
            case CURLE_FTP_COULDNT_SET_TYPE:
            case CURLE_FTP_COULDNT_RETR_FILE:
            case CURLE_QUOTE_ERROR:
            case CURLE_FTP_PORT_FAILED:
            case CURLE_FTP_COULDNT_USE_REST:
            case CURLE_REMOTE_FILE_NOT_FOUND:
            case CURLE_FTP_PRET_FAILED:
            case CURLE_FTP_BAD_FILE_LIST:
                return kErrExtended;
            default:
                return 0;
        }
    }
};

FTP_Class::FTP_Class() = default;

FTP_Class::~FTP_Class() = default;

// Keeps the text before the first NUL, as a C string would end there; a text without one comes
// back unchanged.
QString FTP_Class::CutAtNul(const QString& text) {
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    return nul < 0 ? text : text.left(nul);
}

// `lastResponse` matters for the extended error alone; the other codes are looked up in the table,
// and a code without a row gets the general sentence at the end.
QString FTP_Class::GetInternetErrorText(long code, const QByteArray& lastResponse) {
    struct Row {
        long code;
        const char* text;
    };
    // The texts are shown exactly as they stand here, including their spelling and trailing
    // blanks.
    static constexpr Row table[] = {
        {12001, "No more handles could be generated at this time"},
        {12002, "The request has timed out."},
        {12004, "An internal error has occurred."},
        {12005, "URL is invalid."},
        {12006, "URL scheme could not be recognized, or is not supported."},
        {12007, "Server name could not be resolved."},
        {12008, "Requested protocol could not be located."},
        {12009,
         "A request to InternetQueryOption or InternetSetOption specified an invalid option "
         "value."},
        {12010,
         "Length of an option supplied to InternetQueryOption or InternetSetOption is incorrect "
         "for the type of option specified."},
        {12011, "The request option can not be set, only queried. "},
        {12012, "The Win32 Internet support is being shutdown or unloaded."},
        {12013,
         "Request to connect and login to an FTP server could notbe completed because the "
         "supplied user name is incorrect."},
        {12014,
         "Request to connect and login to an FTP server could not be completed because the "
         "supplied password is incorrect. "},
        {12015, "Request to connect to and login to an FTP server failed."},
        {12016, "Requested operation is invalid. "},
        {12017,
         "Operation was cancelled, usually because the handle on which the request was operating "
         "was closed before the operation completed."},
        {12018, "Type of handle supplied is incorrect for this operation."},
        {12019,
         "Requested operation can not be carried out because the handle supplied is not in the "
         "correct state."},
        {12020, "Request can not be made via a proxy."},
        {12021, "A required registry value could not be located. "},
        {12022,
         "A required registry value was located but is an incorrect type or has an invalid "
         "value."},
        {12023, "Direct network access cannot be made at this time. "},
        {12024,
         "An asynchronous request could not be made because a zero context value was supplied."},
        {12025,
         "An asynchronous request could not be made because a callback function has not been "
         "set."},
        {12026,
         "The required operation could not be completed because one or more requests are "
         "pending."},
        {12027, "The format of the request is invalid."},
        {12028, "The requested item could not be located."},
        {12029, "The attempt to connect to the server failed."},
        {12030, "The connection with the server has been terminated."},
        {12031, "The connection with the server has been reset."},
        {12036, "The request failed because the handle already exists."},
    };
    if (code == kErrExtended) {
        const QString response = CutAtNul(QString::fromUtf8(lastResponse));
        return response.isEmpty() ? QStringLiteral("Extended error returned from server.")
                                  : response;
    }
    for (const Row& row : table) {
        if (row.code == code) {
            return QString::fromLatin1(row.text);
        }
    }
    return QStringLiteral("Error details not available.");
}

// The QDateTime is built in UTC, so the time zone of the machine does not shift the clock time
// that goes into the conversion.
winhelpers::AutomationDate FTP_Class::RemoteFileTimeToDate(std::time_t utcSeconds) {
    return winhelpers::AutomationDate::FromLocal(
        QDateTime::fromSecsSinceEpoch(static_cast<qint64>(utcSeconds), Qt::UTC));
}

// Drops the former session, then logs in to the server. Success shows only in m_connected, which
// the later calls test; a failed login or a missing library is reported in a message box. The
// hourglass is still set on return, and FetchRemoteFile is what puts the arrow back within this
// class.
void FTP_Class::Connect(const QString& sServerName) {
    m_serverName = sServerName;
    // Reset before anything can fail, so that no early return leaves the object connected to the
    // former server.
    m_connected = false;
    m_session.reset();
    ui::SetMousePointer(ui::PointerHourglass);

    QString why;
    const update::CurlLibrary* loaded = update::Curl(&why);
    if (!loaded) {
        ui::MsgBox(LibraryMissingText(why));
        return;
    }
    const update::CurlLibrary& lib = *loaded;
    auto session = std::make_unique<Session>(lib);
    if (!(session->curl = lib.easy_init()) || !(session->url = lib.url())) {
        return;  // no session: silent, later calls do nothing
    }
    CURL* c = session->curl;
    // Keeps libcurl from using signals for its timeouts, which would affect the whole process.
    lib.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    lib.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
    lib.easy_setopt(c, CURLOPT_USERNAME, "anonymous");
    lib.easy_setopt(c, CURLOPT_PASSWORD, "");
    // The commands carry the full path and no CWD is sent, so one request leaves no working
    // directory behind that the next would have to allow for.
    lib.easy_setopt(c, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    // Blocking calls on the UI thread: a dead server must not hang start-up.
    lib.easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 20L);
    lib.easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, 30L);
    lib.easy_setopt(c, CURLOPT_DEBUGFUNCTION, &Session::Trace);
    // The pointer stays valid when the unique_ptr is moved into m_session below, since the Session
    // object itself stays where it is.
    lib.easy_setopt(c, CURLOPT_DEBUGDATA, session.get());
    lib.easy_setopt(c, CURLOPT_VERBOSE, 1L);
    lib.easy_setopt(c, CURLOPT_HEADERFUNCTION, &Discard);
    lib.easy_setopt(c, CURLOPT_WRITEFUNCTION, &Discard);

    const auto [host, port] = SplitServerName(sServerName);
    // Stands unless a request is really made: an empty host, port 0 or a part that the URL parser
    // refuses ends as 12007, "Server name could not be resolved."
    CURLcode rc = CURLE_URL_MALFORMAT;
    if (!host.isEmpty() && port != 0 &&
        lib.url_set(session->url, CURLUPART_SCHEME, "ftp", 0) == CURLUE_OK &&
        lib.url_set(session->url, CURLUPART_HOST,
                    (host.contains(u':') ? u'[' + host + u']' : host).toUtf8().constData(),
                    0) == CURLUE_OK &&
        lib.url_set(session->url, CURLUPART_PORT, QByteArray::number(port).constData(), 0) ==
            CURLUE_OK &&
        session->SetPath(QStringLiteral("/"))) {
        // Log in and stop: the connection stays open for the requests that follow.
        lib.easy_setopt(c, CURLOPT_NOBODY, 1L);
        rc = session->Perform(m_limits.lookupSeconds, m_limits);
    }
    if (rc != CURLE_OK) {
        // Code and reply are read before the move, after which `session` is null. The failed
        // session is kept, but m_connected stays false, so the later calls do not use it.
        const long code = session->ErrorCode(rc);
        const QByteArray response = session->ResponseBuffer();
        m_session = std::move(session);
        ui::MsgBox(GetInternetErrorText(code, response));
        return;
    }
    m_session = std::move(session);
    m_connected = true;
}

// Asks for a file's time and size without transferring it. Any failed request, a timeout included,
// is reported as not found. A found file may still lack either value, so callers must test for a
// negative one.
FTP_Class::Entry FTP_Class::FindRemoteFile(const QString& remotePath) {
    Entry entry;
    if (!m_connected || !m_session->SetPath(remotePath)) {
        return entry;
    }
    const update::CurlLibrary& lib = m_session->lib;
    CURL* c = m_session->curl;
    lib.easy_setopt(c, CURLOPT_NOBODY, 1L);
    lib.easy_setopt(c, CURLOPT_FILETIME, 1L);
    // A download leaves Sink::Write set with a null user pointer, so the function has to be
    // replaced before this request.
    lib.easy_setopt(c, CURLOPT_WRITEFUNCTION, &Discard);
    if (m_session->Perform(m_limits.lookupSeconds, m_limits) != CURLE_OK) {
        return entry;
    }
    entry.found = true;
    curl_off_t modified = -1;
    // libcurl reports -1 for a time the server did not give; 0 is a real time, the start of 1970.
    if (lib.easy_getinfo(c, CURLINFO_FILETIME_T, &modified) == CURLE_OK && modified >= 0) {
        entry.modified = static_cast<std::time_t>(modified);
    }
    curl_off_t size = -1;
    if (lib.easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size) == CURLE_OK && size >= 0) {
        entry.size = static_cast<std::int64_t>(size);
    }
    return entry;
}

// Zero means that no date is known. Without a connection that result comes silently, because
// Connect has already dealt with the failure; a missing file and a file without any date each show
// a message.
winhelpers::AutomationDate FTP_Class::GetFileDate(const QString& sFTPFilePath) {
    if (!m_connected) {
        return winhelpers::AutomationDate::Zero();
    }
    const Entry entry = FindRemoteFile(sFTPFilePath);
    if (!entry.found) {
        ui::MsgBox(QStringLiteral("FTP: ") + sFTPFilePath + QStringLiteral("\r\nFile not found."));
        return winhelpers::AutomationDate::Zero();
    }
    if (entry.modified >= 0) {
        return RemoteFileTimeToDate(entry.modified);
    }
    // MDTM refused: the listing of the directory tells the time.
    const winhelpers::AutomationDate listed = ListedDate(sFTPFilePath);
    if (listed.IsZero()) {
        ui::MsgBox(QStringLiteral("FTP: ") + sFTPFilePath +
                   QStringLiteral("\r\nDer Update-Server nennt das Datum der Datei nicht (weder "
                                  "MDTM noch Verzeichnisliste), die Prüfung auf ein Update "
                                  "entfällt. Bitte die IT verständigen."));
    }
    return listed;
}

namespace {

// Collects a listing, up to a bound no real directory comes near.
struct Collector {
    static constexpr qsizetype kMax = 1024 * 1024;
    QByteArray data;

    static size_t Write(char* bytes, size_t size, size_t count, void* user) {
        auto* self = static_cast<Collector*>(user);
        const auto n = static_cast<qsizetype>(size * count);
        if (self->data.size() + n > kMax) {
            // Taking nothing makes libcurl end the request with a write error, so ListedDate
            // ignores an oversized listing instead of reading a part of it.
            return 0;
        }
        self->data.append(bytes, n);
        return size * count;
    }
};

const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                               "jul", "aug", "sep", "oct", "nov", "dec"};

// Months count from 1. An unknown name gives 0, which makes the QDate built from it invalid, so
// the line is skipped.
int MonthOf(const QString& name) {
    for (int i = 0; i < 12; ++i) {
        if (name.compare(QLatin1String(kMonths[i]), Qt::CaseInsensitive) == 0) {
            return i + 1;
        }
    }
    return 0;
}

}  // namespace

// Finds `name` in a listing and returns its date, or Zero when no line gives a valid one. Each
// line is tried as MLSD first and then as a Unix-style LIST line, so the caller need not say which
// command produced the text. `nowUtc` is passed in because LIST omits the year of recent files.
winhelpers::AutomationDate FTP_Class::ListedFileDate(const QByteArray& listing, const QString& name,
                                                     const QDateTime& nowUtc) {
    // Two alternatives, one with a time of day (groups 1 to 5) and one with a year (groups 6 to
    // 9). Both want "-" or "l" first, so directories do not match.
    static const QRegularExpression listLine(QStringLiteral(
        R"(^[-l][-rwxsStT]{9}\S*\s+\d+\s+\S+\s+\S+\s+\d+\s+([A-Za-z]{3})\s+(\d{1,2})\s+(\d{1,2}):(\d{2})\s+(.+)$|)"
        R"(^[-l][-rwxsStT]{9}\S*\s+\d+\s+\S+\s+\S+\s+\d+\s+([A-Za-z]{3})\s+(\d{1,2})\s+(\d{4})\s+(.+)$)"));
    for (const QByteArray& raw : listing.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        // MLSD: "fact=value;fact=value; name".
        const qsizetype gap = line.indexOf(QStringLiteral("; "));
        if (gap > 0 && line.mid(gap + 2) == name) {
            for (const QString& fact : line.left(gap).split(u';')) {
                if (fact.startsWith(QStringLiteral("modify="), Qt::CaseInsensitive)) {
                    // "modify=" has 7 characters and the time 14: "modify=20240305123000.25"
                    // yields 20240305123000, and the fraction is dropped.
                    const QDateTime t =
                        QDateTime::fromString(fact.mid(7, 14), QStringLiteral("yyyyMMddHHmmss"));
                    if (t.isValid()) {
                        return RemoteFileTimeToDate(
                            QDateTime(t.date(), t.time(), Qt::UTC).toSecsSinceEpoch());
                    }
                }
            }
            continue;
        }
        const QRegularExpressionMatch m = listLine.match(line);
        if (!m.hasMatch()) {
            continue;
        }
        // Group 1 is filled only by the alternative with a time of day, so its length tells which
        // one matched.
        if (m.capturedLength(1) > 0) {
            if (m.captured(5) != name) {
                continue;
            }
            // No year: the date lies in the last twelve months.
            const int month = MonthOf(m.captured(1));
            QDate date(nowUtc.date().year(), month, m.captured(2).toInt());
            // With today at 10 January 2024, "Dec 28" first becomes 28 December 2024, lies in the
            // future and is moved to 2023. One day of grace keeps a file dated tomorrow, as by a
            // server whose clock is ahead, from being moved back a year.
            if (date.isValid() && date > nowUtc.date().addDays(1)) {
                date = date.addYears(-1);
            }
            const QTime time(m.captured(3).toInt(), m.captured(4).toInt());
            if (date.isValid() && time.isValid()) {
                return RemoteFileTimeToDate(QDateTime(date, time, Qt::UTC).toSecsSinceEpoch());
            }
        } else if (m.captured(9) == name) {
            // A date without a time of day: taken as the calendar day it names.
            const QDate date(m.captured(8).toInt(), MonthOf(m.captured(6)), m.captured(7).toInt());
            if (date.isValid()) {
                return winhelpers::AutomationDate::FromDateTime(date);
            }
        }
    }
    return winhelpers::AutomationDate::Zero();
}

// Gets the date from the listing of the file's directory: "/pub/a.exe" is split into "/pub/" and
// "a.exe". The slash at the end stays on the directory, since it makes libcurl list the path
// rather than fetch it as a file. A path that ends in a slash names no file and gives Zero.
winhelpers::AutomationDate FTP_Class::ListedDate(const QString& remotePath) {
    const qsizetype slash = remotePath.lastIndexOf(u'/');
    const QString dir = remotePath.left(slash + 1);
    const QString name = remotePath.mid(slash + 1);
    if (!m_connected || name.isEmpty() ||
        !m_session->SetPath(dir.isEmpty() ? QStringLiteral("/") : dir)) {
        return winhelpers::AutomationDate::Zero();
    }
    const update::CurlLibrary& lib = m_session->lib;
    CURL* c = m_session->curl;
    winhelpers::AutomationDate date;
    // MLSD comes first because its times are exact and in a fixed format; LIST follows when MLSD
    // fails or yields no date for the file.
    for (const char* command : {"MLSD", static_cast<const char*>(nullptr)}) {
        // A fresh collector for each command, so that a listing broken off in the first round does
        // not mix with the second.
        Collector listing;
        lib.easy_setopt(c, CURLOPT_NOBODY, 0L);
        lib.easy_setopt(c, CURLOPT_FILETIME, 0L);
        lib.easy_setopt(c, CURLOPT_CUSTOMREQUEST, command);  // null: LIST
        lib.easy_setopt(c, CURLOPT_WRITEFUNCTION, &Collector::Write);
        lib.easy_setopt(c, CURLOPT_WRITEDATA, &listing);
        const CURLcode rc = m_session->Perform(m_limits.lookupSeconds, m_limits);
        // `listing` ends with this round, so the handle must not keep its address.
        lib.easy_setopt(c, CURLOPT_WRITEDATA, nullptr);
        if (rc == CURLE_OK) {
            date = ListedFileDate(listing.data, name, QDateTime::currentDateTimeUtc());
            if (!date.IsZero()) {
                break;
            }
        }
    }
    // Left set, the custom command would replace the one libcurl picks for later requests on this
    // handle.
    lib.easy_setopt(c, CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));
    lib.easy_setopt(c, CURLOPT_WRITEFUNCTION, &Discard);
    return date;
}

bool FTP_Class::DownloadFile(const QString& sFTPFilePath, const QString& sLocalFilePath) {
    if (!m_connected) {
        return false;
    }
    // The lookup supplies the announced size against which FetchRemoteFile checks what arrived. An
    // existing local file is overwritten.
    const Entry entry = FindRemoteFile(sFTPFilePath);
    if (!entry.found) {
        return false;
    }
    return FetchRemoteFile(sFTPFilePath, sLocalFilePath, entry, false);
}

namespace {

// Target of a download: writes the blocks to `file`, which the caller owns and keeps open, and
// counts them for the size check afterwards.
struct Sink {
    QFile* file;
    std::int64_t maxBytes;
    std::int64_t written = 0;
    bool failed = false;

    static size_t Write(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Sink*>(user);
        const auto n = static_cast<qint64>(size * count);
        // libcurl checks the size limit only against the size the server
        // announces; a server that announces none is held to it here.
        if (self->written + n > self->maxBytes || self->file->write(data, n) != n) {
            self->failed = true;
            return 0;  // makes libcurl stop with a write error
        }
        self->written += n;
        return static_cast<size_t>(n);
    }
};

}  // namespace

// Returns true only if the whole file arrived and was written. After a failed transfer, what was
// written so far stays at `localPath`, so callers must go by the result and not by the file's
// presence.
bool FTP_Class::FetchRemoteFile(const QString& remotePath, const QString& localPath,
                                const Entry& entry, bool failIfExists) {
    ui::SetMousePointer(ui::PointerHourglass);
    bool ok = false;
    if (m_connected && !(failIfExists && QFile::exists(localPath))) {
        CurrentState = 3;
        QFile file(localPath);
        // The path is set first: if it is refused, the local file is not opened and therefore not
        // truncated.
        if (m_session->SetPath(remotePath) &&
            file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            Sink sink{&file, m_limits.maxBytes};
            const update::CurlLibrary& lib = m_session->lib;
            CURL* c = m_session->curl;
            lib.easy_setopt(c, CURLOPT_NOBODY, 0L);
            lib.easy_setopt(c, CURLOPT_FILETIME, 0L);
            // Binary transfer; text mode could convert line ends and damage a program file.
            lib.easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);
            lib.easy_setopt(c, CURLOPT_WRITEFUNCTION, &Sink::Write);
            lib.easy_setopt(c, CURLOPT_WRITEDATA, &sink);
            lib.easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE,
                            static_cast<curl_off_t>(m_limits.maxBytes));
            const CURLcode rc = m_session->Perform(m_limits.downloadSeconds, m_limits);
            // 0 lifts the limit again, so that it does not apply to later requests on the handle;
            // `sink` goes out of scope too, hence the null below.
            lib.easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(0));
            lib.easy_setopt(c, CURLOPT_WRITEDATA, nullptr);
            // Closing flushes Qt's buffer, so an error in the last write shows up in file.error()
            // below.
            file.close();
            // A transfer the server ended early can still be reported as
            // complete; the size the server announced tells.
            ok = rc == CURLE_OK && !sink.failed && file.error() == QFileDevice::NoError &&
                 (entry.size < 0 || sink.written == entry.size);
        }
    }
    // Reached on every path, so state and mouse pointer are also reset when nothing was
    // transferred.
    CurrentState = 0;
    ui::SetMousePointer(ui::PointerArrow);
    return ok;
}
