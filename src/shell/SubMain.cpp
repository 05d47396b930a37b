#include "SubMain.h"

#include "db/DbClass.h"
#include "frmMain.h"
#include "platform/ado/Connection.h"
#include "platform/dialogs/DialogService.h"
#include "platform/ui/CommandButton.h"
#include "platform/ui/QtDialogService.h"

#include <QApplication>

#include <memory>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif
#ifndef Q_OS_WIN
#include <sys/resource.h>
#endif

namespace SubMain {

namespace {

std::unique_ptr<frmMain>& Window() {
    static std::unique_ptr<frmMain> window;
    return window;
}

}  // namespace

void DisableCoreDumps() {
#ifndef Q_OS_WIN
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_CORE, &none) != 0) {
        qWarning("Start: core dumps could not be turned off");
    }
#endif
#ifdef Q_OS_LINUX
    // Also keeps other processes of the user from attaching (ptrace) and
    // from reading /proc/<pid>/mem.
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        qWarning("Start: the process could not be made undumpable");
    }
#endif
}

void SetUpApplication() {
    QApplication::setApplicationName(QStringLiteral("Pellix"));
    QApplication::setApplicationVersion(QStringLiteral(PELLIX_VERSION));
    ui::ApplyProgramFont();
    ui::UseQtDialogs();
    // Qt's own buttons and dialogs (Ja/Nein, Abbrechen, Speichern) speak
    // German like the rest of the program, whatever the machine's locale.
    ui::LoadQtTranslation(QStringLiteral("de"));
}

bool Main() {
    return Main(update::UpdateContext::Default());
}

bool Main(const update::UpdateContext& context) {
    const update::Outcome outcome = update::RunUpdateCheck(context);
    if (outcome == update::Outcome::Installed) {
        return false;  // the new version runs already
    }
    if (outcome == update::Outcome::NoUpdate) {
        ui::SetMousePointer(ui::PointerArrow);
    }
    Window() = std::make_unique<frmMain>();
    Window()->show();
    return true;
}

frmMain* MainWindow() {
    return Window().get();
}

void End() {
    Window().reset();
    DbClass::ReleaseInstance();
    // The test-log link and the box editor's are parked for reuse when
    // closed; the program logs them off before it goes.
    ado::Connection::CloseIdleLinks();
}

}  // namespace SubMain
