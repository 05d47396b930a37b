// Start of Pellix up to its main window: main() as the program has it, ending
// once the main window has painted for the first time.
#include "shell/SubMain.h"
#include "shell/frmMain.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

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
    QApplication app(argc, argv);
    SubMain::SetUpApplication();
    QuitOnFirstPaint quit;
    app.installEventFilter(&quit);
    if (!SubMain::Main()) {
        return 0;
    }
    const int rc = QApplication::exec();
    SubMain::End();
    return rc;
}
