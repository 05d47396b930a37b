#include "update/SelfUpdate.h"

#include "platform/dialogs/DialogService.h"
#include "platform/settings/Settings.h"
#include "update/FTP_Class.h"
#include "winhelpers/Misc.h"

#include <sodium.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QVersionNumber>
#include <QtGlobal>

#include <algorithm>
#include <cctype>
#include <optional>

#ifdef Q_OS_WIN
#include <io.h>
#include "platform/WindowsApi.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#endif

#ifndef PELLIX_UPDATE_PUBKEY
#define PELLIX_UPDATE_PUBKEY ""
#endif
#ifndef PELLIX_VERSION
#define PELLIX_VERSION ""
#endif

namespace update {

namespace {

const QString kMsgQuestion = QStringLiteral(
    "Es ist ein Update verfügbar. Möchten sie das Update jetzt durchführen? Sie müssen das "
    "Programm nach dem Setup nochmals aufrufen");
const QString kMsgDownloadFailed =
    QStringLiteral("Update fehlgeschlagen. Datei konnte nicht geladen werden");
const QString kMsgExchangeFailed = QStringLiteral("Fehler beim Update der Dateien");
const QString kMsgInstalled = QStringLiteral("Update Fertig. Anwendung wird jetzt neu gestartet");
const QString kMsgManifestInvalid = QStringLiteral(
    "Das Update auf dem Server ist nicht gültig beschrieben oder nicht gültig signiert und wird "
    "nicht angeboten. Das Programm startet in der bisherigen Version. Bitte die IT "
    "verständigen.");

// A manifest is a few lines; a signature has exactly 64 bytes.
constexpr std::int64_t kManifestMaxBytes = 4096;

// Everything an update fetches goes into a scratch directory of its own below
// the temporary directory, named with this prefix. The file kScratchOwner in
// it stays locked while the update runs; the system drops the lock when the
// process ends, however it ends.
const QString kScratchPrefix = QStringLiteral("Pellix-update-");
const QString kScratchOwner = QStringLiteral("owner");

bool StartDetached(const QString& program, const QString& workingDir) {
    return QProcess::startDetached(program, QStringList(), workingDir);
}

bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// What the signed manifest says of the executable.
struct Manifest {
    QVersionNumber version;
    std::int64_t size = -1;
    QByteArray sha256;
};

// "key=value" lines; version, size and sha256 are required, other keys are
// left for later releases.
std::optional<Manifest> ParseManifest(const QByteArray& text) {
    static const QRegularExpression versionText(QStringLiteral(R"(^\d{1,9}(\.\d{1,9}){0,3}$)"));
    static const QRegularExpression hashText(QStringLiteral("^[0-9a-fA-F]{64}$"));
    Manifest m;
    for (const QByteArray& raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const qsizetype eq = line.indexOf(u'=');
        if (line.isEmpty() || eq <= 0) {
            continue;
        }
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == u"version" && versionText.match(value).hasMatch()) {
            m.version = QVersionNumber::fromString(value);
        } else if (key == u"size") {
            bool ok = false;
            const qint64 size = value.toLongLong(&ok);
            m.size = ok && size > 0 ? size : -1;
        } else if (key == u"sha256" && hashText.match(value).hasMatch()) {
            m.sha256 = QByteArray::fromHex(value.toLatin1());
        }
    }
    if (m.version.isNull() || m.size < 0 || m.sha256.size() != crypto_hash_sha256_BYTES) {
        return std::nullopt;
    }
    return m;
}

QByteArray Sha256(const QByteArray& content) {
    QByteArray hash(crypto_hash_sha256_BYTES, 0);
    crypto_hash_sha256(reinterpret_cast<unsigned char*>(hash.data()),
                       reinterpret_cast<const unsigned char*>(content.constData()),
                       static_cast<unsigned long long>(content.size()));
    return hash;
}

// A remote file, downloaded into the scratch directory and read back; empty
// when it is missing, larger than `maxBytes` or cannot be read.
std::optional<QByteArray> Fetch(FTP_Class& ftp, const FTP_Class::Limits& limits,
                                std::int64_t maxBytes, const QString& remotePath,
                                const QString& localPath) {
    FTP_Class::Limits bounded = limits;
    bounded.maxBytes = std::min(limits.maxBytes, maxBytes);
    ftp.SetLimits(bounded);
    const bool loaded = ftp.DownloadFile(remotePath, localPath);
    ftp.SetLimits(limits);
    QFile file(localPath);
    if (!loaded || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray content = file.read(bounded.maxBytes + 1);
    if (file.error() != QFileDevice::NoError || content.size() > bounded.maxBytes) {
        return std::nullopt;
    }
    return content;
}

// The lock on a scratch directory's owner file, held for the object's life.
class ScratchLock {
  public:
    // Takes the lock at once or not at all; `create` makes the file first.
    ScratchLock(const QString& path, bool create);
    ~ScratchLock();
    ScratchLock(const ScratchLock&) = delete;
    ScratchLock& operator=(const ScratchLock&) = delete;
    bool Held() const;

  private:
#ifdef Q_OS_WIN
    HANDLE m_handle = INVALID_HANDLE_VALUE;
#else
    int m_fd = -1;
#endif
};

#ifdef Q_OS_WIN
// A file opened without sharing is locked until its handle is closed.
ScratchLock::ScratchLock(const QString& path, bool create)
    : m_handle(CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                           GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}

ScratchLock::~ScratchLock() {
    if (m_handle != INVALID_HANDLE_VALUE) {
        CloseHandle(m_handle);
    }
}

bool ScratchLock::Held() const {
    return m_handle != INVALID_HANDLE_VALUE;
}

// The temporary directory is the user's own.
bool OwnScratch(const QFileInfo&) {
    return true;
}
#else
ScratchLock::ScratchLock(const QString& path, bool create)
    : m_fd(::open(QFile::encodeName(path).constData(),
                  O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600)) {
    if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

ScratchLock::~ScratchLock() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool ScratchLock::Held() const {
    return m_fd >= 0;
}

// A directory of this user, not a link: the temporary directory is shared.
bool OwnScratch(const QFileInfo& entry) {
    struct stat st {};
    return ::lstat(QFile::encodeName(entry.filePath()).constData(), &st) == 0 &&
           S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}
#endif

// Scratch directories of updates that ended without removing theirs (killed,
// a power cut) go; one whose update still runs, or that has no owner file, stays.
void RemoveEndedScratch() {
    const QDir temp(QDir::tempPath());
    const QFileInfoList entries =
        temp.entryInfoList({kScratchPrefix + u'*'},
                           QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        if (!OwnScratch(entry)) {
            continue;
        }
        bool ended = false;
        {
            const ScratchLock lock(QDir(entry.filePath()).filePath(kScratchOwner), false);
            ended = lock.Held();
        }
        if (ended) {
            QDir(entry.filePath()).removeRecursively();
        }
    }
}

// Clears a name the exchange writes to: whatever is there goes, a file, a
// directory or a link of either kind (dangling or not), and a link's target
// is never touched, nor written through. True when the name is free.
bool ClearName(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymLink()) {
        return QFile::remove(path);
    }
    if (info.isDir()) {
        return QDir(path).removeRecursively();
    }
    return !info.exists() || QFile::remove(path);
}

#ifdef Q_OS_WIN
bool WriteDurably(const QString& path, const QByteArray& content,
                  const std::function<void()>& written) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(content) != content.size() || !file.flush()) {
        return false;
    }
    written();
    return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()))) != 0;
}

bool MoveDurably(const QString& from, const QString& to) {
    return MoveFileExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(from).utf16()),
                       reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(to).utf16()),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
#else
// The mode of the executable that is replaced, with the owner's run bit at
// least; rwxr-xr-x when there is none.
mode_t ExecutableMode(const QString& exe) {
    struct stat st {};
    if (::stat(QFile::encodeName(exe).constData(), &st) != 0) {
        return 0755;
    }
    return (st.st_mode & 0777) | S_IXUSR;
}

// Writes `content` to the new file `path` (with `mode`), calls `written`,
// then flushes the file to disk. Anything at `path` makes it fail: what was
// planted there (a link to another file) is never written through.
bool WriteDurably(const QString& path, const QByteArray& content, mode_t mode,
                  const std::function<void()>& written) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) {
        return false;
    }
    bool ok = ::fchmod(fd, mode) == 0;  // the umask does not cut the mode
    const char* data = content.constData();
    auto left = static_cast<size_t>(content.size());
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        data += ok ? n : 0;
        left -= ok ? static_cast<size_t>(n) : 0;
    }
    if (ok) {
        written();
        ok = ::fsync(fd) == 0;
    }
    return ::close(fd) == 0 && ok;
}

// The current executable under the previous name as well: a second link to
// the same file, or a flushed copy where the file system has no hard links.
bool KeepPrevious(const QString& exe, const QString& previous) {
    if (::link(QFile::encodeName(exe).constData(), QFile::encodeName(previous).constData()) == 0) {
        return true;
    }
    if (errno != EPERM && errno != EMLINK && errno != EOPNOTSUPP && errno != ENOTSUP) {
        return false;
    }
    QFile file(exe);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray content = file.readAll();
    return file.error() == QFileDevice::NoError &&
           WriteDurably(previous, content, ExecutableMode(exe), [] {});
}

bool MoveDurably(const QString& from, const QString& to) {
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Makes the directory's entries (the rename) durable. Some file systems
// cannot sync a directory; the rename is then as durable as they make it.
void SyncDirectory(const QString& dir) {
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        qWarning("Update: the program directory could not be flushed to disk");
    }
    if (fd >= 0) {
        ::close(fd);
    }
}
#endif

void After(const UpdateContext& context, Step step) {
    if (context.afterStep) {
        context.afterStep(step);
    }
}

// Puts the checked `content` in the place of the program so that a runnable
// executable carries the program's name at every instant, and the previous
// one stays as the previous executable. On failure the program is untouched.
bool InstallExecutable(const UpdateContext& context, const QByteArray& content) {
    const QDir dir(context.programDir);
    const QString exe = dir.filePath(LocalExecutableName());
    const QString staged = dir.filePath(DownloadedCopyName());
    const QString previous = dir.filePath(PreviousExecutableName());
    const auto step = [&context](Step s) { After(context, s); };
    const auto fail = [&staged] {
        QFile::remove(staged);
        return false;
    };
    // A copy left by an earlier update, or whatever else holds the name.
    if (!ClearName(staged)) {
        return false;
    }
#ifdef Q_OS_WIN
    if (!WriteDurably(staged, content, [&step] { step(Step::Staged); })) {
        return fail();
    }
#else
    if (!WriteDurably(staged, content, ExecutableMode(exe), [&step] { step(Step::Staged); })) {
        return fail();
    }
#endif
    step(Step::StagedSynced);
    if (!ClearName(previous)) {
        return fail();
    }
    step(Step::PreviousRemoved);
    const bool hadExe = QFileInfo::exists(exe);
#ifdef Q_OS_WIN
    // A running executable can be renamed but not overwritten: ReplaceFileW
    // moves it to the previous name and the flushed copy to its name in one
    // call. When it fails between the two (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)
    // the old one is moved back.
    if (hadExe) {
        if (!ReplaceFileW(
                reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(exe).utf16()),
                reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(staged).utf16()),
                reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(previous).utf16()),
                REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                nullptr)) {
            if (!QFileInfo::exists(exe) && QFileInfo::exists(previous)) {
                MoveDurably(previous, exe);
            }
            return fail();
        }
    } else if (!context.renameFile(staged, exe)) {
        return fail();
    }
    step(Step::Replaced);
#else
    if (hadExe && !KeepPrevious(exe, previous)) {
        return fail();
    }
    step(Step::PreviousKept);
    if (!context.renameFile(staged, exe)) {
        if (hadExe) {
            QFile::remove(previous);  // the second link made above; the program keeps its name
        }
        return fail();
    }
    step(Step::Replaced);
    SyncDirectory(context.programDir);
#endif
    step(Step::DirectorySynced);
    return true;
}

}  // namespace

QString LocalExecutableName() {
#ifdef Q_OS_WIN
    return QStringLiteral("Pellix.exe");
#else
    return QStringLiteral("Pellix");
#endif
}

QString DownloadedCopyName() {
    return LocalExecutableName() + QStringLiteral(".upd");
}

QString PreviousExecutableName() {
    return QStringLiteral("Pellix.old");
}

QString RemoteExecutablePath() {
    return QStringLiteral("/pub/TOOLS/Pellix/") + LocalExecutableName();
}

QString SignatureSuffix() {
    return QStringLiteral(".sig");
}

QString ManifestSuffix() {
    return QStringLiteral(".manifest");
}

QByteArray BuiltInPublicKey() {
    const QByteArray hex(PELLIX_UPDATE_PUBKEY);
    if (hex.size() != 2 * crypto_sign_PUBLICKEYBYTES) {
        return QByteArray();
    }
    for (const char ch : hex) {
        if (!std::isxdigit(static_cast<unsigned char>(ch))) {
            return QByteArray();
        }
    }
    return QByteArray::fromHex(hex);
}

bool VerifySignature(const QByteArray& content, const QByteArray& signature,
                     const QByteArray& publicKey) {
    if (!SodiumReady() || signature.size() != crypto_sign_BYTES ||
        publicKey.size() != crypto_sign_PUBLICKEYBYTES) {
        return false;
    }
    return crypto_sign_verify_detached(
               reinterpret_cast<const unsigned char*>(signature.constData()),
               reinterpret_cast<const unsigned char*>(content.constData()),
               static_cast<unsigned long long>(content.size()),
               reinterpret_cast<const unsigned char*>(publicKey.constData())) == 0;
}

UpdateContext UpdateContext::Default() {
    UpdateContext c;
    c.programDir = QFileInfo(QCoreApplication::applicationFilePath()).absolutePath();
    try {
        c.serverName = settings::Text(settings::kUpdateServer).trimmed();
    } catch (const settings::SettingsError&) {
        // The database access reports the unusable settings file; start-up goes on.
        c.serverName.clear();
    }
    c.publicKey = BuiltInPublicKey();
    c.runningVersion = QStringLiteral(PELLIX_VERSION);
    c.startProgram = StartDetached;
    c.renameFile = MoveDurably;
    return c;
}

Outcome RunUpdateCheck() {
    return RunUpdateCheck(UpdateContext::Default());
}

Outcome RunUpdateCheck(const UpdateContext& given) {
    RemoveEndedScratch();
    UpdateContext context = given;
    if (!context.startProgram) {
        context.startProgram = StartDetached;
    }
    if (!context.renameFile) {
        context.renameFile = MoveDurably;
    }
    if (context.serverName.isEmpty()) {
        return Outcome::NoUpdate;
    }
    if (context.publicKey.size() != crypto_sign_PUBLICKEYBYTES) {
        qWarning("Update check skipped: this build has no update key (PELLIX_UPDATE_PUBKEY).");
        return Outcome::NoUpdate;
    }
    const QString exe = QDir(context.programDir).filePath(LocalExecutableName());
    const QString remote = RemoteExecutablePath();

    // The local date is the file's UTC date, the remote one the server time in
    // local time; only the calendar days are compared.
    const winhelpers::AutomationDate localDate = Misc::GetFileWriteDate(exe).DateOnly();
    std::optional<FTP_Class> ftp;
    ftp.emplace();
    ftp->SetLimits(context.limits);
    ftp->Connect(context.serverName);
    const winhelpers::AutomationDate remoteDate = ftp->GetFileDate(remote).DateOnly();

    const auto noUpdate = [&ftp] {
        ftp.reset();
        ui::SetMousePointer(ui::PointerArrow);
        return Outcome::NoUpdate;
    };
    if (winhelpers::MinutesBetween(remoteDate, localDate) >= 0) {
        return noUpdate();
    }
    // Everything from the server lands in a private scratch directory first;
    // only a checked executable comes near the program.
    QTemporaryDir scratch(QDir::tempPath() + u'/' + kScratchPrefix + QStringLiteral("XXXXXX"));
    // Released before the directory goes (an open file keeps it on Windows).
    const std::optional<ScratchLock> owner =
        scratch.isValid() ? std::make_optional<ScratchLock>(scratch.filePath(kScratchOwner), true)
                          : std::nullopt;
    if (!owner || !owner->Held()) {
        ui::MsgBox(kMsgDownloadFailed);
        return Outcome::DownloadFailed;
    }
    // The date only says when to look: the signed manifest says what it is.
    const std::optional<QByteArray> manifestText =
        Fetch(*ftp, context.limits, kManifestMaxBytes, remote + ManifestSuffix(),
              scratch.filePath(QStringLiteral("manifest")));
    const std::optional<QByteArray> manifestSignature =
        manifestText ? Fetch(*ftp, context.limits, crypto_sign_BYTES,
                             remote + ManifestSuffix() + SignatureSuffix(),
                             scratch.filePath(QStringLiteral("manifest.sig")))
                     : std::nullopt;
    const std::optional<Manifest> manifest =
        manifestSignature && VerifySignature(*manifestText, *manifestSignature, context.publicKey)
            ? ParseManifest(*manifestText)
            : std::nullopt;
    if (!manifest) {
        ftp.reset();
        ui::MsgBox(kMsgManifestInvalid);
        return Outcome::DownloadFailed;
    }
    // An older build, signed and dated later, is never installed again.
    // 2.1.0.0 is 2.1.0.
    if (manifest->version.normalized() <=
        QVersionNumber::fromString(context.runningVersion).normalized()) {
        qWarning("Update: the server's version %s is not newer than the running %s.",
                 qPrintable(manifest->version.toString()), qPrintable(context.runningVersion));
        return noUpdate();
    }
    if (ui::MsgBox(kMsgQuestion, ui::Buttons::YesNo) != ui::Answer::Yes) {
        return Outcome::Declined;
    }
    const std::optional<QByteArray> program = Fetch(*ftp, context.limits, manifest->size, remote,
                                                    scratch.filePath(LocalExecutableName()));
    if (program) {
        After(context, Step::Downloaded);
    }
    const std::optional<QByteArray> signature =
        program ? Fetch(*ftp, context.limits, crypto_sign_BYTES, remote + SignatureSuffix(),
                        scratch.filePath(QStringLiteral("signature")))
                : std::nullopt;
    if (!signature || program->size() != manifest->size || Sha256(*program) != manifest->sha256 ||
        !VerifySignature(*program, *signature, context.publicKey)) {
        ui::MsgBox(kMsgDownloadFailed);
        return Outcome::DownloadFailed;
    }
    After(context, Step::Verified);
    if (!InstallExecutable(context, *program)) {
        ui::MsgBox(kMsgExchangeFailed);
        return Outcome::ExchangeFailed;
    }
    ftp.reset();
    ui::MsgBox(kMsgInstalled);
    // The program ends whether or not the new one starts: the exchange is done.
    context.startProgram(exe, context.programDir);
    return Outcome::Installed;
}

}  // namespace update
