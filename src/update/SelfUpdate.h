#pragma once
// The update check that starts every run: when the update server holds a copy
// of the program dated a later day than the local one, of a newer version,
// and the worker agrees, the copy is downloaded into a scratch directory,
// checked, put in the place of the program in one step and started.
//
// Signed updates: beside the remote executable the server holds
//  - its detached Ed25519 signature, the remote path + ".sig" (64 raw bytes);
//  - a manifest, the remote path + ".manifest": lines "version=2.1.1",
//    "size=<bytes>" and "sha256=<64 hex digits>" of the executable;
//  - the manifest's signature, the remote path + ".manifest.sig".
// scripts/sign-update writes all three. The signatures verify with the public
// key built into the program (CMake cache variable PELLIX_UPDATE_PUBKEY, 64
// hex digits); a build without a key does not check for updates at all. Only
// a version newer than the running one (the project version) is offered, and
// only an executable whose size, hash and signature match is installed: the
// file date on the server, which nothing signs, only says when to look.
//
// The exchange keeps a runnable executable under the program's name at every
// instant: the checked copy is written beside the program ("Pellix.upd",
// "Pellix.exe.upd" on Windows) and flushed to disk, the current executable is
// kept as "Pellix.old" by a hard link (a copy where the file system has
// none), and the copy takes the program's name in one atomic rename, after
// which the directory is flushed. The program directory must be writable.
// Whatever else holds the copy's or the previous executable's name (a file, a
// directory, a link, dangling or not) is removed first, and the copy is
// written as a new file, never through a link. A scratch directory left by an
// update that was killed is removed at the next start.

#include "update/FTP_Class.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace update {

enum class Outcome { NoUpdate, Declined, DownloadFailed, ExchangeFailed, Installed };

// The steps of an update once the worker agreed, in order.
enum class Step {
    Downloaded,       // the executable is in the scratch directory
    Verified,         // its size, hash and signature match the manifest
    Staged,           // the checked copy is written beside the program
    StagedSynced,     // and flushed to disk
    PreviousRemoved,  // the previous executable of an earlier update is gone
    PreviousKept,     // the current executable is also the previous one
    Replaced,         // the copy has the program's name
    DirectorySynced,  // the directory's new entries are on disk
};

// What the check works on. Default() is the running program's; tests point it
// at a directory and server of their own.
struct UpdateContext {
    // Directory of the executables, without a trailing separator.
    QString programDir;
    // Update server, host or host:port; empty: no check.
    QString serverName;
    // Ed25519 public key (32 bytes); anything else: no check.
    QByteArray publicKey;
    // The running program's version ("2.1.0"); only a newer one is installed.
    QString runningVersion;
    // Time and size limits of the transfers.
    FTP_Class::Limits limits;
    // Starts the new executable, detached; false when it could not be started.
    std::function<bool(const QString& program, const QString& workingDir)> startProgram;
    // Puts an existing file in the place of another in one step.
    std::function<bool(const QString& from, const QString& to)> renameFile;
    // Called after each step; tests end the process there. May be empty.
    std::function<void(Step)> afterStep;

    // The running program's directory and version, the update server of the
    // settings (none when the settings cannot be read), the built-in key, the
    // default limits, QProcess and rename(2) (MoveFileExW on Windows).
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
QString ManifestSuffix();          // ".manifest"

// The key of PELLIX_UPDATE_PUBKEY; empty when the build has none.
QByteArray BuiltInPublicKey();

// True when `signature` (64 bytes) is the Ed25519 signature of `content` by
// `publicKey` (32 bytes).
bool VerifySignature(const QByteArray& content, const QByteArray& signature,
                     const QByteArray& publicKey);

}  // namespace update
