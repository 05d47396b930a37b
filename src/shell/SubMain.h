#pragma once
// Start-up: the update check first, then the main window.

#include "update/SelfUpdate.h"

class frmMain;

namespace SubMain {

// The application's name, version, font and Qt's German texts; before any
// window exists.
void SetUpApplication();

// Runs the start sequence. Returns false when the program is to end at once
// (a new version was installed and started).
bool Main();
bool Main(const update::UpdateContext& context);

// The main window shown by Main (nullptr before).
frmMain* MainWindow();

// End of the program: releases the shared objects (DbClass runs its
// termination) and logs every database link off the server.
void End();

}  // namespace SubMain
