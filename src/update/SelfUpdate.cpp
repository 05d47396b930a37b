#include "update/SelfUpdate.h"

#include "platform/settings/Settings.h"
#include "platform/ui/DialogService.h"
#include "update/FTP_Class.h"
#include "winhelpers/Misc.h"

#include <sodium.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cctype>
#include <optional>

#ifndef PELLIX_UPDATE_PUBKEY
#define PELLIX_UPDATE_PUBKEY ""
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

bool StartDetached(const QString& program, const QString& workingDir) {
    return QProcess::startDetached(program, QStringList(), workingDir);
}

bool RenameFile(const QString& from, const QString& to) {
    return QFile::rename(from, to);
}

bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The signature of the downloaded copy, fetched beside it into a scratch
// directory; empty when the server has none.
QByteArray FetchSignature(FTP_Class& ftp) {
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        return QByteArray();
    }
    const QString path = scratch.filePath(QStringLiteral("signature"));
    if (!ftp.DownloadFile(RemoteExecutablePath() + SignatureSuffix(), path)) {
        return QByteArray();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    // A valid signature has 64 bytes; read one more to tell a longer file.
    return file.read(crypto_sign_BYTES + 1);
}

bool VerifyFile(const QString& path, const QByteArray& signature, const QByteArray& publicKey) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray content = file.readAll();
    return file.error() == QFileDevice::NoError && VerifySignature(content, signature, publicKey);
}

#ifndef Q_OS_WIN
// The new executable gets the run bits of the one it replaces (at least the
// owner's), or rwxr-xr-x when there is none.
bool MakeExecutable(const QString& copy, const QString& current) {
    constexpr QFile::Permissions kExec = QFile::ExeOwner | QFile::ExeUser;
    QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                               QFile::WriteUser | kExec | QFile::ReadGroup | QFile::ExeGroup |
                               QFile::ReadOther | QFile::ExeOther;
    if (QFileInfo::exists(current)) {
        perms = QFile::permissions(current) | kExec;
    }
    return QFile::setPermissions(copy, perms);
}
#endif

// Steps 1 to 3 of the exchange. When the last rename fails after the current
// executable was moved away, it is moved back, so the directory always keeps
// an executable.
bool ExchangeExecutables(const UpdateContext& context) {
    const QDir dir(context.programDir);
    const QString exe = dir.filePath(LocalExecutableName());
    const QString copy = dir.filePath(DownloadedCopyName());
    const QString previous = dir.filePath(PreviousExecutableName());

#ifndef Q_OS_WIN
    if (!MakeExecutable(copy, exe)) {
        return false;
    }
#endif
    if (QFileInfo::exists(previous) && !QFile::remove(previous)) {
        return false;
    }
    bool movedAway = false;
    if (QFileInfo::exists(exe)) {
        if (!context.renameFile(exe, previous)) {
            return false;
        }
        movedAway = true;
    }
    if (!QFileInfo::exists(copy) || !context.renameFile(copy, exe)) {
        if (movedAway) {
            context.renameFile(previous, exe);
        }
        return false;
    }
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
    c.startProgram = StartDetached;
    c.renameFile = RenameFile;
    return c;
}

Outcome RunUpdateCheck() {
    return RunUpdateCheck(UpdateContext::Default());
}

Outcome RunUpdateCheck(const UpdateContext& given) {
    UpdateContext context = given;
    if (!context.startProgram) {
        context.startProgram = StartDetached;
    }
    if (!context.renameFile) {
        context.renameFile = RenameFile;
    }
    if (context.serverName.isEmpty()) {
        return Outcome::NoUpdate;
    }
    if (context.publicKey.size() != crypto_sign_PUBLICKEYBYTES) {
        qWarning("Update check skipped: this build has no update key (PELLIX_UPDATE_PUBKEY).");
        return Outcome::NoUpdate;
    }
    const QDir dir(context.programDir);
    const QString exe = dir.filePath(LocalExecutableName());
    const QString copy = dir.filePath(DownloadedCopyName());

    // The local date is the file's UTC date, the remote one the server time in
    // local time; only the calendar days are compared.
    const winhelpers::AutomationDate localDate = Misc::GetFileWriteDate(exe).DateOnly();
    std::optional<FTP_Class> ftp;
    ftp.emplace();
    ftp->Connect(context.serverName);
    const winhelpers::AutomationDate remoteDate =
        ftp->GetFileDate(RemoteExecutablePath()).DateOnly();

    if (winhelpers::MinutesBetween(remoteDate, localDate) >= 0) {
        ftp.reset();
        ui::SetMousePointer(ui::PointerArrow);
        return Outcome::NoUpdate;
    }
    if (ui::MsgBox(kMsgQuestion, ui::Buttons::YesNo) != ui::Answer::Yes) {
        return Outcome::Declined;
    }
    const bool loaded = ftp->DownloadFile(RemoteExecutablePath(), copy);
    const QByteArray signature = loaded ? FetchSignature(*ftp) : QByteArray();
    if (!loaded || !VerifyFile(copy, signature, context.publicKey)) {
        // A copy that is partial or not ours never stays beside the program.
        QFile::remove(copy);
        ui::MsgBox(kMsgDownloadFailed);
        return Outcome::DownloadFailed;
    }
    if (!ExchangeExecutables(context)) {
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
