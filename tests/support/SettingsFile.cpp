#include "SettingsFile.h"

#include <QDir>
#include <QFile>

#ifdef _WIN32
#include "platform/WindowsApi.h"

#include <aclapi.h>

#include <string>
#include <vector>
#endif

bool SetSettingsFileAccess(const QString& path, Readers readers) {
#ifdef _WIN32
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return false;
    }
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    const bool haveUser =
        size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size);
    CloseHandle(token);
    if (!haveUser) {
        return false;
    }
    // Well-known SIDs in buffers of their own.
    auto wellKnown = [](WELL_KNOWN_SID_TYPE type) {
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
    struct Grant {
        PSID sid;
        DWORD rights;
    };
    std::vector<Grant> grants = {
        {reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, GENERIC_ALL},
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
        entries[i].Trustee.ptstrName = static_cast<LPWSTR>(grants[i].sid);
    }
    PACL acl = nullptr;
    if (SetEntriesInAclW(static_cast<ULONG>(entries.size()), entries.data(), nullptr, &acl) !=
        ERROR_SUCCESS) {
        return false;
    }
    std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    // Protected: nothing inherited from the folder is added.
    const DWORD rc =
        SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, acl, nullptr);
    LocalFree(acl);
    return rc == ERROR_SUCCESS;
#else
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (readers == Readers::Everybody) {
        permissions |= QFile::ReadGroup | QFile::ReadOther;
    }
    return QFile::setPermissions(path, permissions);
#endif
}
