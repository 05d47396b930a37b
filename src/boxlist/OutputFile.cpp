/*
 * Writes a finished block of bytes to a file and checks the result by reading it back. The new
 * content replaces the target only on commit, and the CR LF pairs found afterwards are the line
 * count. The inner helpers hand failures up as a reason text; WriteAndCountLines() shows the
 * message, so its callers simply stop on an empty result.
 */
#include "boxlist/OutputFile.h"

#include "platform/dialogs/DialogService.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace boxlist {

namespace {

bool ReplaceFile(const QString& path, const QByteArray& content, QString* reason) {
    // Writes go to a temporary file that commit() renames over the target. Every return before
    // that leaves an existing file as it was.
    QSaveFile file(path);
    // Never fall back to writing the old file in place: that is what loses it.
    file.setDirectWriteFallback(false);
    // Unbuffered, so a short write (disk full) shows here and not as a quietly
    // truncated file after the rename.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *reason = file.errorString();
        return false;
    }
    qint64 done = 0;
    while (done < content.size()) {
        // A write may take fewer bytes than offered: if 600 of 1000 go through, the next round
        // sends the remaining 400. Zero counts as failure, or the loop would never end.
        const qint64 n = file.write(content.constData() + done, content.size() - done);
        if (n <= 0) {
            *reason = file.errorString();
            file.cancelWriting();
            return false;
        }
        done += n;
    }
    if (!file.commit()) {
        *reason = file.errorString();
        return false;
    }
    return true;
}

std::optional<long> CountCrLfLines(const QString& path, QString* reason) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = file.errorString();
        return std::nullopt;
    }
    const QByteArray text = file.readAll();
    // readAll() gives no status of its own; only this tells a failed read from an empty file.
    if (file.error() != QFileDevice::NoError) {
        *reason = file.errorString();
        return std::nullopt;
    }
    // Pieces of a split at every pair, minus one.
    return static_cast<long>(text.count(kCrLf));
}

QString WriteFailedText(const QString& path, const QString& reason) {
    return QStringLiteral(
               "Die Datei %1 konnte nicht geschrieben werden (%2). Eine vorhandene "
               "Datei bleibt unverändert.")
        .arg(QDir::toNativeSeparators(path), reason);
}

QString ReadFailedText(const QString& path, const QString& reason) {
    return QStringLiteral("Die Datei %1 konnte nicht gelesen werden (%2).")
        .arg(QDir::toNativeSeparators(path), reason);
}

}  // namespace

QByteArray AnsiBytes(const QString& text) {
#ifdef Q_OS_WIN
    // The system code page on Windows. Elsewhere toLocal8Bit() would usually give UTF-8, so
    // Latin-1 is used, which cannot represent characters beyond its range.
    return text.toLocal8Bit();
#else
    return text.toLatin1();
#endif
}

std::optional<long> WriteAndCountLines(const QString& path, const QByteArray& content) {
    QString reason;
    if (!ReplaceFile(path, content, &reason)) {
        ui::MsgBox(WriteFailedText(path, reason));
        return std::nullopt;
    }
    const std::optional<long> lines = CountCrLfLines(path, &reason);
    if (!lines) {
        ui::MsgBox(ReadFailedText(path, reason));
        return std::nullopt;
    }
    // Reached after the file has been replaced. The CSV header already counts as one line, so
    // there a list of 5 rows gives 6.
    if (*lines < 1) {
        ui::MsgBox(QStringLiteral(
            " FEHLER beim schreiben der Datei. Es wurden keine Seriennummern geschrieben"));
        return std::nullopt;
    }
    return lines;
}

bool RefuseUnreadList(const ado::Recordset& list) {
    // Closed is not the same as empty: an open list without rows passes here and is left to
    // HasRows().
    if (list.State() == ado::adStateOpen) {
        return false;
    }
    ui::MsgBox(QStringLiteral(
        "Die Liste der Seriennummern konnte nicht aus der Datenbank gelesen werden. Es wurde "
        "keine Datei geschrieben, eine vorhandene Datei bleibt unverändert. Bitte die "
        "Verbindung zur Datenbank prüfen, eine Kistennummer erneut mit Enter bestätigen und "
        "den Befehl wiederholen."));
    return true;
}

bool HasRows(ado::Recordset& list) {
    // Moves the caller's cursor, which is at the first row when this returns true.
    list.MoveFirst();
    return !list.IsEOF();
}

QString ComputerNameFailedText(const QString& description, const QString& folder) {
    if (folder.isEmpty()) {
        return QStringLiteral(
                   "Der Computername kann nicht gelesen werden (%1). Es wurde keine "
                   "Datei geschrieben.")
            .arg(description);
    }
    return QStringLiteral(
               "Der Computername kann nicht gelesen werden (%1). Es wurde keine "
               "Datei in %2 geschrieben.")
        .arg(description, QDir::toNativeSeparators(folder));
}

}  // namespace boxlist
