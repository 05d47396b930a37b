// libcurl is not part of the program's start: it is loaded by the first FTP
// connect, which the update check makes only with a server and a key. This
// executable links what the program links of the update module and nothing
// that would bring libcurl in.
#include "FtpServer.h"
#include "platform/dialogs/ScriptedDialogService.h"
#include "update/CurlLibrary.h"
#include "update/FTP_Class.h"
#include "update/SelfUpdate.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include "platform/WindowsApi.h"
#else
#include <dlfcn.h>
#endif
#include <QTemporaryDir>

namespace {

bool CurlLoaded() {
#ifdef _WIN32
    return GetModuleHandleW(L"libcurl.dll") != nullptr;  // takes no reference
#else
    void* h = dlopen("libcurl.so.4", RTLD_LAZY | RTLD_NOLOAD);
    if (h) {
        dlclose(h);  // drops only the reference NOLOAD took
    }
    return h != nullptr;
#endif
}

TEST(CurlOnDemand, LoadedByTheFirstConnectOnly) {
    ui::ScopedScriptedDialogs dialogs;
    QTemporaryDir program;
    QTemporaryDir root;
    ASSERT_TRUE(program.isValid() && root.isValid());
    FtpServer server(root.path());
    ASSERT_FALSE(CurlLoaded()) << "libcurl is loaded before anything asked for it";

    // The update check without a server, or without a key, never connects.
    struct Case {
        const char* what;
        QString server;
        QByteArray key;
    };
    const Case cases[] = {
        {"no server", QString(), QByteArray(32, 'k')},
        {"no key", server.Address(), QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        update::UpdateContext context;
        context.programDir = program.path();
        context.serverName = c.server;
        context.publicKey = c.key;
        EXPECT_EQ(update::RunUpdateCheck(context), update::Outcome::NoUpdate);
        EXPECT_FALSE(CurlLoaded());
    }

    FTP_Class ftp;
    EXPECT_FALSE(CurlLoaded());
    ftp.Connect(server.Address());
    EXPECT_TRUE(CurlLoaded());
    EXPECT_NE(update::Curl(), nullptr);
    EXPECT_TRUE(dialogs->messages.empty()) << dialogs->MessageTexts().join(u'|').toStdString();
}

}  // namespace
