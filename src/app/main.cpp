// Pellix: booking devices into shipping boxes.
#include "shell/SubMain.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    SubMain::DisableCoreDumps();
    QApplication app(argc, argv);
    SubMain::SetUpApplication();
    // When Main() returns false, the event loop never starts, End() is not called and the exit
    // code is 0.
    if (!SubMain::Main()) {
        return 0;
    }
    const int rc = QApplication::exec();
    SubMain::End();
    return rc;
}
