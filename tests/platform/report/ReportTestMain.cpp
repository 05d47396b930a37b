// The report tests need a GUI application for fonts, painting and widgets.
#include "platform/ui/QtDialogService.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char* argv[]) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    ui::UseQtDialogs();
    return RUN_ALL_TESTS();
}
