// One run of Pellix from start to end as main() runs it, for the program-end
// test: start-up, "Kiste ändern" for the box given, the box editor shown and
// closed, the main window closed, then the program's end.
//
// Usage: shell_end_child <box serial number>

#include "platform/dialogs/ScriptedDialogService.h"
#include "shell/SubMain.h"
#include "shell/frmMain.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: shell_end_child <box serial number>\n");
        return 2;
    }
    SubMain::SetUpApplication();
    ui::ScopedScriptedDialogs dialogs;
    dialogs->inputs.push_back(args[1]);
    if (!SubMain::Main()) {
        return 2;
    }
    frmMain* w = SubMain::MainWindow();
    if (!QTest::qWaitForWindowExposed(w)) {
        return 2;
    }
    // The editor is modal: closed from its own event loop once it is up.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&closer] {
        if (QWidget* editor = QApplication::activeModalWidget()) {
            closer.stop();
            editor->close();
        }
    });
    closer.start(10);
    QTest::mouseClick(w->cbtEditBox, Qt::LeftButton);
    w->close();
    SubMain::End();
    if (!dialogs->messages.empty()) {
        std::fprintf(stderr, "shell_end_child: %s\n",
                     qPrintable(dialogs->MessageTexts().join(u'\n')));
        return 1;
    }
    return 0;
}
