#include "ErpShare.h"

#include "HostProgram.h"
#include "platform/settings/Settings.h"

#include <QCoreApplication>
#include <QDir>

#include <stdexcept>

namespace {

#ifdef _WIN32
// One name per test process, so that tests running at once have shares of their own.
QString Server() {
    return QStringLiteral("pellix-erp-%1").arg(QCoreApplication::applicationPid());
}
#endif

}  // namespace

void UseErpShare(QSettings& ini, const QString& folder) {
#ifdef _WIN32
    ini.setValue(QLatin1String(settings::kErpFileServer), folder.isEmpty() ? QString() : Server());
    if (folder.isEmpty()) {
        return;
    }
    // The prefix's drive C: is dosdevices/c:, its UNC names dosdevices/unc/<server>/<share>.
    // (Textually: dosdevices/c: is a link into the prefix.)
    const QString unc =
        QDir::cleanPath(HostPath(QStringLiteral("C:\\")) + QStringLiteral("/../unc/") + Server());
    const HostRun link = RunHostProgram(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("mkdir -p \"$1\" && ln -sfn \"$2\" \"$1/Sage\""),
         QStringLiteral("sh"), unc, HostPath(folder)});
    if (!link.finished || link.exitCode != 0) {
        throw std::runtime_error("the share's link failed: " + link.err.toStdString());
    }
#else
    ini.setValue(QLatin1String(settings::kErpShareMount), folder);
#endif
}

QString ErpShareSetting() {
#ifdef _WIN32
    return QString::fromLatin1(settings::kErpFileServer);
#else
    return QString::fromLatin1(settings::kErpShareMount);
#endif
}

QString ErpSharePath(const QString& folder, const QString& relative) {
#ifdef _WIN32
    (void)folder;
    return QStringLiteral("\\\\") + Server() + QStringLiteral("\\Sage\\") +
           QDir::toNativeSeparators(relative);
#else
    return folder + u'/' + relative;
#endif
}
