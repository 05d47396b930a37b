#pragma once
// Settings files of a test's own. The program refuses a settings file that
// others may read: on Linux by its mode, on Windows by its access list.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <functional>

class QSettings;

enum class Readers {
    UserOnly,  // Linux: mode 0600; Windows: the user, SYSTEM and the Administrators
    Everybody  // Linux: mode 0644; Windows: the same and everybody reading
};

// Sets the access of the file at `path`; false when the system refused.
bool SetSettingsFileAccess(const QString& path, Readers readers = Readers::UserOnly);

// The test server's settings: the file PELLIX_CONFIG names, its lines ended
// by "\n" whichever system wrote it.
QByteArray ServerSettings();
// The same with `lines` added at the end.
QByteArray ServerSettingsWith(const QString& lines);
// `content` as QSettings leaves it after `edit` (which rewrites the whole file).
QByteArray EditedSettings(const QByteArray& content, const std::function<void(QSettings&)>& edit);

// A settings file "pellix.ini" with `content`, in a folder of its own, that
// the program reads while the object lives (PELLIX_CONFIG names it); the file
// named before, again, once it goes. The settings are read anew both times.
class ScopedSettingsFile {
  public:
    explicit ScopedSettingsFile(const QByteArray& content, Readers readers = Readers::UserOnly);
    ~ScopedSettingsFile();
    ScopedSettingsFile(const ScopedSettingsFile&) = delete;
    ScopedSettingsFile& operator=(const ScopedSettingsFile&) = delete;

    QString Path() const { return m_path; }

  private:
    QTemporaryDir m_dir;
    QString m_path;
    bool m_hadOld;
    QByteArray m_old;
};
