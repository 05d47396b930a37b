// Pellix: booking devices into shipping boxes.
#include "platform/ui/CommandButton.h"
#include "shell/SubMain.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pellix"));
    QApplication::setApplicationVersion(QStringLiteral(PELLIX_VERSION));
    ui::ApplyProgramFont();
    if (!SubMain::Main()) {
        return 0;
    }
    const int rc = QApplication::exec();
    SubMain::End();
    return rc;
}
