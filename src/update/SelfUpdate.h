#pragma once
// The update check that starts every run: when the update server holds a copy
// of the program dated a later day than the local one and the worker agrees,
// the copy is downloaded beside the program, its signature checked, the
// executables exchanged and the new one started.
//
// Signed updates: beside the remote executable the server holds its detached
// Ed25519 signature, the remote path + ".sig", as the 64 raw signature bytes
// (scripts/sign-update writes it). Only a copy whose signature verifies with
// the public key built into the program (CMake cache variable
// PELLIX_UPDATE_PUBKEY, 64 hex digits) is installed. A program built without
// a key does not check for updates at all.

#include <QByteArray>
#include <QString>
#include <functional>

namespace update {

enum class Outcome { NoUpdate, Declined, DownloadFailed, ExchangeFailed, Installed };

// What the check works on. Default() is the running program's; tests point it
// at a directory and server of their own.
struct UpdateContext {
    // Directory of the executables, without a trailing separator.
    QString programDir;
    // Update server, host or host:port; empty: no check.
    QString serverName;
    // Ed25519 public key (32 bytes); anything else: no check.
    QByteArray publicKey;
    // Starts the new executable, detached; false when it could not be started.
    std::function<bool(const QString& program, const QString& workingDir)> startProgram;
    // Renames a file that exists to a name that does not.
    std::function<bool(const QString& from, const QString& to)> renameFile;

    // The running program's directory, the update server of the settings
    // (none when the settings cannot be read), the built-in key, QProcess and
    // QFile.
    static UpdateContext Default();
};

// The check as start-up runs it; the program ends when it gives Installed.
Outcome RunUpdateCheck();
Outcome RunUpdateCheck(const UpdateContext& context);

// File names in the program directory and on the server.
QString LocalExecutableName();     // "Pellix" ("Pellix.exe" on Windows)
QString DownloadedCopyName();      // "Pellix.upd" ("Pellix.exe.upd")
QString PreviousExecutableName();  // "Pellix.old"
QString RemoteExecutablePath();    // "/pub/TOOLS/Pellix/Pellix" (".exe")
QString SignatureSuffix();         // ".sig"

// The key of PELLIX_UPDATE_PUBKEY; empty when the build has none.
QByteArray BuiltInPublicKey();

// True when `signature` (64 bytes) is the Ed25519 signature of `content` by
// `publicKey` (32 bytes).
bool VerifySignature(const QByteArray& content, const QByteArray& signature,
                     const QByteArray& publicKey);

}  // namespace update
