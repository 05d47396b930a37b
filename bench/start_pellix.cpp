// Start of Pellix up to its main window: main() as the program has it, with
// the update check against the update server of the settings (bench/run
// starts a loopback FTP server holding an older copy, so the check ends at
// the file date, as most starts do), ending once the main window has painted
// for the first time.
//
//   bench_start_pellix --program-dir DIR
// DIR holds the "installed" executable whose date the check compares. A build
// without an update key would skip the check: it gets a key of its own, which
// never verifies anything, as nothing is downloaded.
#include "shell/SubMain.h"
#include "shell/frmMain.h"
#include "update/SelfUpdate.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

class QuitOnFirstPaint : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!m_done && event->type() == QEvent::Paint && SubMain::MainWindow() &&
            watched == static_cast<QObject*>(SubMain::MainWindow())) {
            m_done = true;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return false;
    }

  private:
    bool m_done = false;
};

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3 || std::strcmp(argv[1], "--program-dir") != 0) {
        std::fprintf(stderr, "usage: bench_start_pellix --program-dir DIR\n");
        return 2;
    }
    QApplication app(argc, argv);
    SubMain::SetUpApplication();
    update::UpdateContext context = update::UpdateContext::Default();
    context.programDir = QString::fromLocal8Bit(argv[2]);
    if (context.serverName.isEmpty()) {
        std::fprintf(stderr, "bench_start_pellix: the settings name no update server\n");
        return 2;
    }
    if (context.publicKey.isEmpty()) {
        context.publicKey = QByteArray(32, '\x42');
    }
    QuitOnFirstPaint quit;
    app.installEventFilter(&quit);
    if (!SubMain::Main(context)) {
        std::fprintf(stderr, "bench_start_pellix: the update check installed an update\n");
        return 1;
    }
    const int rc = QApplication::exec();
    SubMain::End();
    return rc;
}
