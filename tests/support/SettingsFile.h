#pragma once
// The access a test gives the settings files it writes. The program refuses a
// settings file that others may read: on Linux by its mode, on Windows by its
// access list.

#include <QString>

enum class Readers {
    UserOnly,  // Linux: mode 0600; Windows: the user, SYSTEM and the Administrators
    Everybody  // Linux: mode 0644; Windows: the same and everybody reading
};

// Sets the access of the file at `path`; false when the system refused.
bool SetSettingsFileAccess(const QString& path, Readers readers = Readers::UserOnly);
