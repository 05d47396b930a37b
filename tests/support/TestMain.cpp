// main() of every test: a QApplication (offscreen under ctest) named as the
// program, so windows, dialogs and the default message title are the real ones.
#include "platform/ui/CommandButton.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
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
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
