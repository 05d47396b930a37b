/*
 * Gives a test a settings file of its own and makes the program read it through the environment
 * variable PELLIX_CONFIG. Content usually starts from the file that variable names, is extended as
 * text or edited through QSettings, and then goes to ScopedSettingsFile, which writes it,
 * restricts who may read it and reloads the settings. Its destructor puts the variable back and
 * reloads again. The variable and the loaded settings belong to the whole process, so nested
 * objects must end in reverse order.
 */
#include "SettingsFile.h"

#include "platform/settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

#ifdef _WIN32
#include "platform/WindowsApi.h"

#include <aclapi.h>

#include <string>
#include <vector>
#endif

bool SetSettingsFileAccess(const QString& path, Readers readers) {
#ifdef _WIN32
    std::vector<unsigned char> user = settings::ProcessUserSid();
    if (user.empty()) {
        return false;
    }
    // Well-known SIDs in buffers of their own.
    auto wellKnown = [](WELL_KNOWN_SID_TYPE type) {
        // Large enough for any SID; length goes in as the buffer's size. An empty vector tells the
        // caller that the call failed.
        std::vector<unsigned char> sid(SECURITY_MAX_SID_SIZE);
        DWORD length = static_cast<DWORD>(sid.size());
        if (!CreateWellKnownSid(type, nullptr, sid.data(), &length)) {
            sid.clear();
        }
        return sid;
    };
    std::vector<unsigned char> system = wellKnown(WinLocalSystemSid);
    std::vector<unsigned char> admins = wellKnown(WinBuiltinAdministratorsSid);
    std::vector<unsigned char> world = wellKnown(WinWorldSid);
    if (system.empty() || admins.empty() || world.empty()) {
        return false;
    }
    // Holds bare pointers into the SID vectors above, which therefore have to live until the
    // access list has been built.
    struct Grant {
        PSID sid;
        DWORD rights;
    };
    std::vector<Grant> grants = {
        {user.data(), GENERIC_ALL},
        {system.data(), GENERIC_ALL},
        {admins.data(), GENERIC_ALL},
    };
    if (readers == Readers::Everybody) {
        grants.push_back({world.data(), GENERIC_READ});
    }
    std::vector<EXPLICIT_ACCESSW> entries(grants.size());
    for (std::size_t i = 0; i < grants.size(); ++i) {
        entries[i].grfAccessPermissions = grants[i].rights;
        entries[i].grfAccessMode = SET_ACCESS;
        entries[i].grfInheritance = NO_INHERITANCE;
        entries[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
        // With TRUSTEE_IS_SID this field carries the SID's pointer, not a name, hence the cast.
        entries[i].Trustee.ptstrName = static_cast<LPWSTR>(grants[i].sid);
    }
    PACL acl = nullptr;
    if (SetEntriesInAclW(static_cast<ULONG>(entries.size()), entries.data(), nullptr, &acl) !=
        ERROR_SUCCESS) {
        return false;
    }
    // A local, writable copy, because SetNamedSecurityInfoW takes a non-const name.
    std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    // Protected: nothing inherited from the folder is added.
    const DWORD rc =
        SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, acl, nullptr);
    // SetEntriesInAclW allocated the list; it is freed whether or not setting it succeeded.
    LocalFree(acl);
    return rc == ERROR_SUCCESS;
#else
    // Replaces the file's mode rather than adding to it: 0600, or 0644 for Readers::Everybody.
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (readers == Readers::Everybody) {
        permissions |= QFile::ReadGroup | QFile::ReadOther;
    }
    return QFile::setPermissions(path, permissions);
#endif
}

QByteArray ServerSettings() {
    // Reads whatever the variable names at this moment: while a ScopedSettingsFile lives, that is
    // its file and not the one the test run was given.
    QFile in(qEnvironmentVariable("PELLIX_CONFIG"));
    EXPECT_TRUE(in.open(QIODevice::ReadOnly))
        << "no test settings at " << in.fileName().toStdString();
    return in.readAll().replace("\r\n", "\n");
}

QByteArray ServerSettingsWith(const QString& lines) {
    // The leading line break keeps the first added line apart from content that doesn't end in
    // one. Lines without a section header of their own fall into the content's last section.
    return ServerSettings() + '\n' + lines.toUtf8() + '\n';
}

QByteArray EditedSettings(const QByteArray& content, const std::function<void(QSettings&)>& edit) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("edited.ini"));
    {
        // The inner block closes the file, and so writes it out, before QSettings opens the same
        // path.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    {
        // QSettings writes its changes at the latest when it is destroyed, so this block has to
        // end before the file is read back.
        QSettings ini(path, QSettings::IniFormat);
        edit(ini);
    }
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// m_hadOld is needed beside m_old because qgetenv returns an empty value both for an unset
// variable and for an empty one.
ScopedSettingsFile::ScopedSettingsFile(const QByteArray& content, Readers readers)
    : m_path(m_dir.filePath(QStringLiteral("pellix.ini"))),
      m_hadOld(qEnvironmentVariableIsSet("PELLIX_CONFIG")),
      m_old(qgetenv("PELLIX_CONFIG")) {
    QFile f(m_path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << m_path.toStdString();
    f.write(content);
    // Closed before the reload below, so that the content is on disk when the settings are read.
    f.close();
    EXPECT_TRUE(SetSettingsFileAccess(m_path, readers)) << m_path.toStdString();
    qputenv("PELLIX_CONFIG", m_path.toUtf8());
    settings::Reload();
}

ScopedSettingsFile::~ScopedSettingsFile() {
    if (m_hadOld) {
        qputenv("PELLIX_CONFIG", m_old);
    } else {
        qunsetenv("PELLIX_CONFIG");
    }
    // Comes after the variable is restored; the other way round, the settings of the file that is
    // going away would be loaded again.
    settings::Reload();
}
