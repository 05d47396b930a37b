// Power-cut safety of the exchange: the program's executable runs the update
// of itself and is killed (SIGKILL; on Windows TerminateProcess) after each of
// its steps in turn. After every kill the program's name must carry a runnable
// executable that is either the old build or the new one, byte for byte, and
// a new run must finish the update.
#include "Figures.h"
#include "FtpServer.h"
#include "SignedRelease.h"
#include "support/TestFiles.h"
#include "update/SelfUpdate.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// A build that runs the update and says which one it is: the child with its
// name appended (an executable runs with data after its end).
QByteArray Build(const char* name) {
    return ReadFile(QStringLiteral(PELLIX_POWER_CUT_CHILD)) + "\nPELLIX-BUILD " + name + "\n";
}

// What the executable at `path` prints when run; empty when it does not run.
QByteArray RunOutput(const QString& path) {
    QProcess p;
    p.start(path, {});
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        return QByteArray();
    }
    return p.readAllStandardOutput().trimmed();
}

struct ChildRun {
    bool killed = false;
    QByteArray output;
};

// Runs the build at the program's name in `programDir`.
ChildRun RunChild(const QString& programDir, const QString& server, const KeyPair& keys,
                  int killAfter, const QString& scratch) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Scratch directories of killed runs.
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
        env.insert(QString::fromLatin1(name), scratch);
    }
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QDir(programDir).filePath(update::LocalExecutableName()),
                {programDir, server, QString::fromLatin1(keys.publicKey.toHex()),
                 QString::number(killAfter)});
    EXPECT_TRUE(child.waitForFinished(120000));
    ChildRun r;
    r.killed = child.exitStatus() == QProcess::CrashExit;
    r.output = child.readAllStandardOutput().trimmed();
    return r;
}

TEST(UpdatePowerCut, ARunnableExecutableAfterAKillAtEveryStep) {
    QTemporaryDir root;
    QTemporaryDir scratch;
    ASSERT_TRUE(root.isValid() && scratch.isValid());
    const KeyPair keys;
    const QByteArray oldBuild = Build("old");
    const QByteArray newBuild = Build("new");
    PublishSignedRelease(root.path() + update::RemoteExecutablePath(), newBuild,
                         QDateTime(QDate(2024, 5, 3), QTime(9, 0), Qt::UTC), keys,
                         QStringLiteral("2.2.0"));
    FtpServer server(root.path());

    long long steps = 0, kills = 0, runnable = 0, updatedAfterRerun = 0;
    for (int killAfter = 1; killAfter < 50; ++killAfter) {
        SCOPED_TRACE(killAfter);
        QTemporaryDir program;
        ASSERT_TRUE(program.isValid());
        const QString exe = program.filePath(update::LocalExecutableName());
        WriteFile(exe, oldBuild, QDateTime(QDate(2024, 5, 2), QTime(9, 0), Qt::UTC));
        ASSERT_TRUE(QFile::setPermissions(exe, QFile::permissions(exe) | QFile::ExeOwner));
        // Left by an earlier update, so that its removal is a step too.
        WriteFile(program.filePath(update::PreviousExecutableName()), "build before");

        const ChildRun run =
            RunChild(program.path(), server.Address(), keys, killAfter, scratch.path());
        if (!run.killed) {
            // Past the last step: the run went through, and counted the steps.
            EXPECT_EQ(run.output, QByteArray("outcome 4 steps ") + QByteArray::number(steps));
            EXPECT_EQ(RunOutput(exe), "new");
            break;
        }
        ++kills;
        steps = killAfter;
        const QByteArray content = ReadFile(exe);
        const QByteArray output = RunOutput(exe);
        if ((content == oldBuild && output == "old") || (content == newBuild && output == "new")) {
            ++runnable;
        } else {
            ADD_FAILURE() << "no runnable build at the program's name after the kill";
        }
        // Whatever the kill left, the next start completes the update and
        // removes the killed run's scratch directory with its own.
        RunChild(program.path(), server.Address(), keys, 0, scratch.path());
        if (ReadFile(exe) == newBuild && RunOutput(exe) == "new") {
            ++updatedAfterRerun;
        } else {
            ADD_FAILURE() << "the next run did not complete the update";
        }
        EXPECT_EQ(QDir(scratch.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList());
    }
#ifdef _WIN32
    // Downloaded, verified, staged, flushed, previous removed, replaced (ReplaceFileW keeps the
    // previous one in the same call), directory flushed.
    EXPECT_EQ(steps, 7);
#else
    // Downloaded, verified, staged, flushed, previous removed, kept, replaced, directory flushed.
    EXPECT_EQ(steps, 8);
#endif
    EXPECT_EQ(runnable, kills);
    EXPECT_EQ(updatedAfterRerun, kills);
    reliability::PrintFigures(QStringLiteral("update_power_cut"),
                              {{QStringLiteral("steps"), steps},
                               {QStringLiteral("kills"), kills},
                               {QStringLiteral("runnable_after_every_kill"), runnable},
                               {QStringLiteral("updated_after_rerun"), updatedAfterRerun}});
}

}  // namespace
