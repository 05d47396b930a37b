/*
 * Reads the installation's settings from one INI file and keeps the program's own remembered
 * values in a second file beside it. Text, Flag and Seconds go through Value to Ini, which opens
 * the file on first use or when its path has changed and holds it in a static cache. Before
 * opening an existing file, Ini checks who may read it. A refusal throws and leaves no settings
 * object in the cache, so the next read checks again. Remember and Remembered open their file anew
 * on every call and use neither the cache nor the check.
 */
#include "Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <memory>
#include <string>
#include <vector>

#ifdef Q_OS_WIN
#include "platform/WindowsApi.h"

#include <aclapi.h>
#endif

namespace settings {

#ifdef Q_OS_WIN
// Copies the SID out of the process token, since the pointer in TOKEN_USER leads into a local
// buffer that is gone on return. Any failed step leaves the result empty, which ReadersOf must
// handle.
std::vector<unsigned char> ProcessUserSid() {
    std::vector<unsigned char> sid;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return sid;
    }
    DWORD size = 0;
    // This first call is meant to fail: without a buffer it just reports the size needed.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        const PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
        const auto* bytes = static_cast<const unsigned char*>(user);
        sid.assign(bytes, bytes + GetLengthSid(user));
    }
    CloseHandle(token);
    return sid;
}
#endif

namespace {

#ifdef Q_OS_WIN
// Ini turns the last two into different errors: OthersMayRead tells the user to change the file's
// rights, Unknown says that the file cannot be read.
enum class Access { OnlyTrusted, OthersMayRead, Unknown };

// Whether the file's access list lets anyone read it but the user, SYSTEM and
// the Administrators. No list at all lets everybody in.
Access ReadersOf(const QString& path) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    if (GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return Access::Unknown;
    }
    std::vector<unsigned char> user = ProcessUserSid();
    // Without the user's own SID no entry can be told apart from a stranger's, so the file counts
    // as readable by others and the loop is skipped.
    Access access = dacl == nullptr || user.empty() ? Access::OthersMayRead : Access::OnlyTrusted;
    // Generic rights can stand in an entry as they are, so they are tested beside the plain right
    // to read data.
    constexpr ACCESS_MASK kReading = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount && !user.empty(); ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry)) {
            access = Access::Unknown;
            break;
        }
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) {
            continue;  // denials only take away; an inherit-only entry is for new files
        }
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        // The SID begins at this field and runs on past the end of the struct, so its address is
        // taken, not its value.
        const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        const bool trusted = EqualSid(sid, user.data()) || IsWellKnownSid(sid, WinLocalSystemSid) ||
                             IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
        if ((allowed->Mask & kReading) && !trusted) {
            access = Access::OthersMayRead;
            break;
        }
    }
    // The list points into the descriptor, so this must wait until the loop is done, and the list
    // is not freed by itself.
    LocalFree(descriptor);
    return access;
}
#endif

// A null ini means that nothing usable is loaded, even if path is already set: Ini stores the path
// before its checks, and these may throw.
struct Cache {
    QString path;
    std::unique_ptr<QSettings> ini;
};

Cache& TheCache() {
    static Cache cache;
    return cache;
}

// The returned reference holds until Reload is called or FilePath gives another path, as both
// destroy the object behind it.
QSettings& Ini() {
    Cache& c = TheCache();
    const QString path = FilePath();
    if (c.ini && c.path == path) {
        return *c.ini;
    }
    c.ini.reset();
    c.path = path;
    QFileInfo info(path);
    // A missing file skips the checks and yields an empty QSettings, so the callers get their
    // defaults.
    if (info.exists()) {
        bool readable = info.isReadable();
#ifdef Q_OS_WIN
        // The file holds the database passwords: refuse it when its access
        // list lets others read it.
        const Access access = ReadersOf(path);
        if (access == Access::OthersMayRead) {
            throw SettingsError(
                QStringLiteral("Die Einstellungsdatei %1 ist für andere Benutzer lesbar und wird "
                               "nicht verwendet. Bitte in ihren Eigenschaften unter „Sicherheit“ "
                               "das Lesen nur dem eigenen Benutzer, SYSTEM und den "
                               "Administratoren erlauben.")
                    .arg(QDir::toNativeSeparators(path))
                    .toStdString());
        }
        readable = readable && access != Access::Unknown;  // nor a list that cannot be read
#else
        // The file holds the database passwords: like .pgpass, refuse it when
        // group or others may read it.
        const QFile::Permissions open = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                        QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        // One bit for group or others is enough, not just the right to read: 0600 passes, while
        // 0640 and 0610 are refused.
        if (info.permissions() & open) {
            throw SettingsError(
                QStringLiteral("Die Einstellungsdatei %1 ist für andere Benutzer lesbar und wird "
                               "nicht verwendet. Bitte die Rechte auf 0600 setzen (chmod 600 %1).")
                    .arg(QDir::toNativeSeparators(path))
                    .toStdString());
        }
#endif
        if (!readable) {
            throw SettingsError(
                QStringLiteral("Die Einstellungsdatei %1 kann nicht gelesen werden.")
                    .arg(QDir::toNativeSeparators(path))
                    .toStdString());
        }
    }
    c.ini = std::make_unique<QSettings>(path, QSettings::IniFormat);
    if (c.ini->status() == QSettings::FormatError) {
        // Without this the next call would find a cached object for the same path and return the
        // faulty file's content without an error.
        c.ini.reset();
        throw SettingsError(QStringLiteral("Die Einstellungsdatei %1 ist fehlerhaft.")
                                .arg(QDir::toNativeSeparators(path))
                                .toStdString());
    }
    return *c.ini;
}

// A value as the file gives it. QSettings reads a comma outside quotes as
// a list of values, whose text is empty: the value would go unnoticed.
QVariant Value(const char* key) {
    // A key that is not in the file gives an invalid QVariant, by which the callers tell a missing
    // value from an empty one.
    const QVariant v = Ini().value(QLatin1String(key));
    if (v.typeId() == QMetaType::QStringList) {
        throw SettingsError(
            QStringLiteral("Die Einstellung %1 in der Einstellungsdatei %2 enthält ein Komma "
                           "ohne Anführungszeichen und kann so nicht gelesen werden. Bitte den "
                           "ganzen Wert in Anführungszeichen setzen: %1=\"…\".")
                .arg(QLatin1String(key), QDir::toNativeSeparators(FilePath()))
                .toStdString());
    }
    return v;
}

}  // namespace

QString FilePath() {
    // Read anew on each call, so a changed variable takes effect at the next read. A variable that
    // is set but empty counts as not set.
    const QString env = qEnvironmentVariable("PELLIX_CONFIG");
    if (!env.isEmpty()) {
        return env;
    }
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return base + QStringLiteral("/Pellix/pellix.ini");
}

QString Text(const char* key, const QString& defaultValue) {
    const QVariant v = Value(key);
    // A key that is present without a value gives the empty text, not the default.
    return v.isValid() ? v.toString() : defaultValue;
}

bool Flag(const char* key, bool defaultValue) {
    const QVariant v = Value(key);
    if (!v.isValid()) {
        return defaultValue;
    }
    const QString t = v.toString().trimmed().toLower();
    // Case and outer blanks do not matter, so " On " is true. Any other text, the empty one
    // included, is false even when the default is true.
    return t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("yes") ||
           t == QLatin1String("on");
}

int Seconds(const char* key, int defaultValue, int most) {
    const QString text = Value(key).toString().trimmed();
    // Unlike in Text, an empty value counts as missing here and gives the default, which is not
    // checked against the range itself.
    if (text.isEmpty()) {
        return defaultValue;
    }
    bool ok = false;
    const int n = text.toInt(&ok);
    // With most = 60, "10" gives 10, while "0", "61", "2.5" and "5s" throw. A number too large for
    // int clears ok and is refused as well.
    if (!ok || n < 1 || n > most) {
        // All four texts go into a single arg call, so a "%1" inside the user's value is not taken
        // for a placeholder.
        throw SettingsError(
            QStringLiteral("Die Einstellung %1 = „%2“ ist nicht verwendbar: "
                           "erlaubt sind ganze Sekunden von 1 bis %3. Bitte "
                           "zum Beispiel %1=%4 eintragen.")
                .arg(QLatin1String(key), text, QString::number(most), QString::number(defaultValue))
                .toStdString());
    }
    return n;
}

QString RememberedFilePath() {
    // Follows the settings file's folder but not its name: with /srv/a/test.ini in use, this is
    // /srv/a/pellix-remembered.ini.
    return QFileInfo(FilePath()).absolutePath() + QStringLiteral("/pellix-remembered.ini");
}

QString Remembered(const char* key) {
    const QSettings remembered(RememberedFilePath(), QSettings::IniFormat);
    return remembered.value(QLatin1String(key)).toString();
}

bool Remember(const char* key, const QString& value) {
    QSettings remembered(RememberedFilePath(), QSettings::IniFormat);
    remembered.setValue(QLatin1String(key), value);
    // Writes at once. Otherwise the file would be written in the destructor, after the status has
    // been read, and a failure would go unnoticed.
    remembered.sync();
    return remembered.status() == QSettings::NoError;
}

void Reload() {
    // Needed when the file's content has changed under the same path, which Ini does not notice.
    // The next read opens the file again and repeats the access check.
    TheCache().ini.reset();
    TheCache().path.clear();
}

}  // namespace settings
