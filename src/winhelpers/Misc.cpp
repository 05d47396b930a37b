/*
 * Wraps a few operating system calls behind Qt types, with one branch for Windows and one for
 * POSIX. Both branches bring a file's write time to ticks since 1601 before FileTimeToDate turns
 * it into a date. Failures surface differently: a date or user name that cannot be read comes back
 * as zero or empty, while GetLocalComputerName throws.
 */
#include "winhelpers/Misc.h"

#include "platform/core/Error.h"

#include <QFile>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Misc {

namespace {

constexpr FileTime kTicksPerSecond = 10'000'000;
constexpr FileTime kSecondsPerDay = 86'400;
// Seconds from 1 January 1601 to 1 January 1970.
constexpr std::int64_t kUnixEpochSeconds = 11'644'473'600;

ado::Error SystemCallError(long code) {
    return ado::Error(
        code, QStringLiteral("A system call returned an error code of ") + QString::number(code));
}

}  // namespace

winhelpers::AutomationDate FileTimeToDate(FileTime ft) {
    // Whole seconds split into days and a rest: 864,000,000,000 ticks are 86,400 seconds, hence
    // one day and rest 0, 2 January 1601 00:00. The rest stays below 86,400, so its milliseconds
    // fit an int.
    const FileTime seconds = ft / kTicksPerSecond;
    const QDate date = QDate(1601, 1, 1).addDays(static_cast<qint64>(seconds / kSecondsPerDay));
    const QTime time =
        QTime::fromMSecsSinceStartOfDay(static_cast<int>(seconds % kSecondsPerDay) * 1000);
    return winhelpers::AutomationDate::FromDateTime(date, time);
}

winhelpers::AutomationDate GetFileWriteDate(const QString& Path) {
#ifdef Q_OS_WIN
    const HANDLE h =
        CreateFileW(reinterpret_cast<LPCWSTR>(Path.utf16()), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return winhelpers::AutomationDate::Zero();
    }
    FILETIME written{};
    winhelpers::AutomationDate result;
    if (GetFileTime(h, nullptr, nullptr, &written)) {
        result = FileTimeToDate((static_cast<FileTime>(written.dwHighDateTime) << 32) |
                                written.dwLowDateTime);
    }
    CloseHandle(h);
    return result;
#else
    // Opened for reading as the Windows version does, so an unreadable file
    // gives the zero date there and here alike.
    const QByteArray native = QFile::encodeName(Path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return winhelpers::AutomationDate::Zero();
    }
    struct stat st {};
    winhelpers::AutomationDate result;
    // POSIX opens a directory for reading without complaint, so it is excluded here. The lower
    // bound keeps the sum below from going negative, which would wrap in the unsigned FileTime.
    if (::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode) && st.st_mtim.tv_sec >= -kUnixEpochSeconds) {
        const FileTime ft =
            static_cast<FileTime>(st.st_mtim.tv_sec + kUnixEpochSeconds) * kTicksPerSecond +
            static_cast<FileTime>(st.st_mtim.tv_nsec / 100);
        result = FileTimeToDate(ft);
    }
    ::close(fd);
    return result;
#endif
}

QString GetLocalComputerName() {
#ifdef Q_OS_WIN
    char buffer[256] = {};
    DWORD size = 255;
    if (!GetComputerNameA(buffer, &size)) {
        throw SystemCallError(static_cast<long>(GetLastError()));
    }
    return QString::fromLocal8Bit(buffer, static_cast<qsizetype>(strnlen(buffer, 255)));
#else
    char buffer[256] = {};
    // A truncated host name may come back without a terminator; the zeroed last byte and strnlen
    // bound the read.
    if (::gethostname(buffer, 255) != 0) {
        throw SystemCallError(errno);
    }
    return ComputerNameOfHost(
        QString::fromLocal8Bit(buffer, static_cast<qsizetype>(strnlen(buffer, 255))));
#endif
}

QString GetOsUserName() {
#ifdef Q_OS_WIN
    wchar_t buffer[257] = {};
    DWORD size = 257;
    // On success size counts the terminating NUL, hence the size - 1 below.
    if (!GetUserNameW(buffer, &size) || size == 0) {
        return QString();
    }
    return QString::fromWCharArray(buffer, static_cast<qsizetype>(size - 1));
#else
    if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_name != nullptr) {
        return QString::fromLocal8Bit(pw->pw_name);
    }
    return qEnvironmentVariable("USER");
#endif
}

QString ComputerNameOfHost(const QString& hostName) {
    constexpr qsizetype kMaxComputerName = 15;  // MAX_COMPUTERNAME_LENGTH
    // The domain is cut off before the length limit applies: "verpackungsstation.werk" gives
    // "VERPACKUNGSSTAT".
    return hostName.section(u'.', 0, 0).left(kMaxComputerName).toUpper();
}

}  // namespace Misc
