// main() of every test: a QApplication (offscreen under ctest) named as the
// program, so windows, dialogs and the default message title are the real ones.
#include "platform/ui/CommandButton.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pellix"));
    ui::ApplyProgramFont();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
