#include "SubMain.h"

#include "db/DbClass.h"
#include "frmMain.h"
#include "platform/ui/DialogService.h"

#include <memory>

namespace SubMain {

namespace {

std::unique_ptr<frmMain>& Window() {
    static std::unique_ptr<frmMain> window;
    return window;
}

}  // namespace

bool Main() {
    ui::SetMousePointer(ui::PointerArrow);
    Window() = std::make_unique<frmMain>();
    Window()->show();
    return true;
}

frmMain* MainWindow() { return Window().get(); }

void End() {
    Window().reset();
    DbClass::ReleaseInstance();
}

}  // namespace SubMain
