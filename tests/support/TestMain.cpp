// main() of every test: a QApplication (offscreen under ctest) named as the
// program, so windows, dialogs and the default message title are the real ones.
// A desktop test (PELLIX_XSESSION_DIR set) puts its windows on the X display of
// that session instead, where a window manager places and activates them.
#include "platform/ui/CommandButton.h"
#include "platform/ui/QtDialogService.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

namespace {

// Before QApplication: the platform is chosen when it is made.
bool UseDesktopSession() {
    const QByteArray dir = qgetenv("PELLIX_XSESSION_DIR");
    if (dir.isEmpty()) {
        return true;
    }
    QFile file(QString::fromLocal8Bit(dir) + QStringLiteral("/display"));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "no X session in %s (scripts/xsession start)\n", dir.constData());
        return false;
    }
    qputenv("DISPLAY", file.readAll().trimmed());
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!UseDesktopSession()) {
        return EXIT_FAILURE;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pellix"));
#ifdef _WIN32
    // Under Wine the fonts are the Linux machine's: Arial is Liberation Sans,
    // metric for metric, as fontconfig makes it on Linux.
    if (!QFontDatabase::hasFamily(QStringLiteral("Arial"))) {
        QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    }
#endif
    ui::ApplyProgramFont();
    ui::UseQtDialogs();  // the real ones, unless a test installs scripted ones
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
