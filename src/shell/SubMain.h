#pragma once
// Start-up: the update check first, then the main window.

#include "update/SelfUpdate.h"

class frmMain;

namespace SubMain {

// No core dump of the program, and on Linux no other process of the user
// reading its memory: the connection strings in it carry the database
// passwords. First thing in main(), before anything reads the settings.
void DisableCoreDumps();

// The application's name, version, font and Qt's German texts; before any
// window exists.
void SetUpApplication();

// Runs the start sequence. Returns false when the program is to end at once
// (a new version was installed; it is started, and the program ends whether
// or not it starts).
bool Main();
bool Main(const update::UpdateContext& context);

// The main window shown by Main (nullptr before).
frmMain* MainWindow();

// End of the program: releases the shared objects (DbClass runs its
// termination) and logs every database link off the server.
void End();

}  // namespace SubMain
