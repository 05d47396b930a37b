#pragma once
// The folder of the files a test writes and leaves for a person to look at
// (PDFs, pictures of windows, settings files): the test's own below the build
// tree (PELLIX_TEST_TMP), made when it is missing.

#include <QDir>
#include <QString>

inline QString TmpBase() {
    QString dir = qEnvironmentVariable("PELLIX_TEST_TMP");
    if (dir.isEmpty()) {
        dir = QDir::tempPath() + QStringLiteral("/pellix-test");
    }
    QDir().mkpath(dir);
    return dir;
}
