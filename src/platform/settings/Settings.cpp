#include "Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <memory>

namespace settings {

namespace {

struct Cache {
    QString path;
    std::unique_ptr<QSettings> ini;
};

Cache& TheCache() {
    static Cache cache;
    return cache;
}

QSettings& Ini() {
    Cache& c = TheCache();
    const QString path = FilePath();
    if (c.ini && c.path == path) {
        return *c.ini;
    }
    c.ini.reset();
    c.path = path;
    QFileInfo info(path);
    if (info.exists()) {
#ifndef Q_OS_WIN
        // The file holds the database passwords: like .pgpass, refuse it when
        // group or others may read it.
        const QFile::Permissions open = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                        QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        if (info.permissions() & open) {
            throw SettingsError(
                QStringLiteral("Die Einstellungsdatei %1 ist für andere Benutzer lesbar und wird "
                               "nicht verwendet. Bitte die Rechte auf 0600 setzen (chmod 600 %1).")
                    .arg(QDir::toNativeSeparators(path))
                    .toStdString());
        }
#endif
        if (!info.isReadable()) {
            throw SettingsError(
                QStringLiteral("Die Einstellungsdatei %1 kann nicht gelesen werden.")
                    .arg(QDir::toNativeSeparators(path))
                    .toStdString());
        }
    }
    c.ini = std::make_unique<QSettings>(path, QSettings::IniFormat);
    if (c.ini->status() == QSettings::FormatError) {
        c.ini.reset();
        throw SettingsError(QStringLiteral("Die Einstellungsdatei %1 ist fehlerhaft.")
                                .arg(QDir::toNativeSeparators(path))
                                .toStdString());
    }
    return *c.ini;
}

}  // namespace

QString FilePath() {
    const QString env = qEnvironmentVariable("PELLIX_CONFIG");
    if (!env.isEmpty()) {
        return env;
    }
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return base + QStringLiteral("/Pellix/pellix.ini");
}

QString Text(const char* key, const QString& defaultValue) {
    return Ini().value(QLatin1String(key), defaultValue).toString();
}

bool Flag(const char* key, bool defaultValue) {
    const QVariant v = Ini().value(QLatin1String(key));
    if (!v.isValid()) {
        return defaultValue;
    }
    const QString t = v.toString().trimmed().toLower();
    return t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("yes") ||
           t == QLatin1String("on");
}

int Seconds(const char* key, int defaultValue, int most) {
    const QString text = Ini().value(QLatin1String(key)).toString().trimmed();
    if (text.isEmpty()) {
        return defaultValue;
    }
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < 1 || n > most) {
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
    return QFileInfo(FilePath()).absolutePath() + QStringLiteral("/pellix-remembered.ini");
}

QString Remembered(const char* key) {
    const QSettings remembered(RememberedFilePath(), QSettings::IniFormat);
    return remembered.value(QLatin1String(key)).toString();
}

bool Remember(const char* key, const QString& value) {
    QSettings remembered(RememberedFilePath(), QSettings::IniFormat);
    remembered.setValue(QLatin1String(key), value);
    remembered.sync();
    return remembered.status() == QSettings::NoError;
}

void Reload() {
    TheCache().ini.reset();
    TheCache().path.clear();
}

}  // namespace settings
