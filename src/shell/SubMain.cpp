#include "SubMain.h"

#include "db/DbClass.h"
#include "frmMain.h"
#include "platform/ado/Connection.h"
#include "platform/ui/CommandButton.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/QtDialogService.h"

#include <QApplication>

#include <memory>

namespace SubMain {

namespace {

std::unique_ptr<frmMain>& Window() {
    static std::unique_ptr<frmMain> window;
    return window;
}

}  // namespace

void SetUpApplication() {
    QApplication::setApplicationName(QStringLiteral("Pellix"));
    QApplication::setApplicationVersion(QStringLiteral(PELLIX_VERSION));
    ui::ApplyProgramFont();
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
