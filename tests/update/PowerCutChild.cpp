// One update run, ended by SIGKILL (on Windows TerminateProcess) after a
// chosen step (a power cut as far as the program can tell). The update test
// copies it into the program directory under the program's name, as the old
// and the new build, and starts it there once per step: the executable that
// the update exchanges is the running one.
//   update_power_cut_child PROGRAM_DIR SERVER PUBLIC_KEY_HEX KILL_AFTER_STEP
// KILL_AFTER_STEP counts from 1; 0 runs the update to its end. Prints
// "outcome <n> steps <m>" when it was not killed.
//   update_power_cut_child
// prints which build it is: the line after the last "PELLIX-BUILD " in its
// own file, which the test appends to the copies.
#include "platform/dialogs/ScriptedDialogService.h"
#include "update/SelfUpdate.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include "platform/WindowsApi.h"
#else
#include <csignal>
#endif

namespace {

// Ends the process at once, nothing flushed or cleaned up. On Windows the exit
// code has its high bit set, which QProcess reports as a crash as it does SIGKILL.
[[noreturn]] void PowerCut() {
#ifdef _WIN32
    TerminateProcess(GetCurrentProcess(), 0xC000013A);
#else
    std::raise(SIGKILL);
#endif
    std::abort();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Pellix"));
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 1) {
        QFile self(QCoreApplication::applicationFilePath());
        const QByteArray content = self.open(QIODevice::ReadOnly) ? self.readAll() : QByteArray();
        const qsizetype at = content.lastIndexOf("PELLIX-BUILD ");
        if (at < 0) {
            return 1;
        }
        const QByteArray rest = content.mid(at + 13);
        std::printf("%s\n", rest.left(rest.indexOf('\n')).constData());
        return 0;
    }
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: %s PROGRAM_DIR SERVER PUBLIC_KEY_HEX KILL_AFTER_STEP\n",
                     argv[0]);
        return 2;
    }
    ui::ScopedScriptedDialogs dialogs;
    dialogs->answers = {ui::Answer::Yes};

    update::UpdateContext context;
    context.programDir = args.at(1);
    context.serverName = args.at(2);
    context.publicKey = QByteArray::fromHex(args.at(3).toLatin1());
    context.runningVersion = QStringLiteral("2.1.0");
    context.startProgram = [](const QString&, const QString&) { return true; };
    const int killAfter = args.at(4).toInt();
    int steps = 0;
    context.afterStep = [&steps, killAfter](update::Step) {
        if (++steps == killAfter) {
            PowerCut();
        }
    };
    const update::Outcome outcome = update::RunUpdateCheck(context);
    std::printf("outcome %d steps %d\n", static_cast<int>(outcome), steps);
    return 0;
}
