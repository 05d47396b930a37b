#pragma once
// One packing station as a worker runs it: its own DbClass, a new box of its
// own and the real box editor (offscreen, scripted dialogs). Scans are typed
// into the grid, ranges go through "Von - Bis Eingabe"; each answer is what
// the station was told: "ok" or "refused" with the messages it saw.

#include "db/DbClass.h"
#include "packing/frmAddBox.h"
#include "platform/dialogs/ScriptedDialogService.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace reliability {

class StationEditor {
  public:
    StationEditor();
    ~StationEditor();
    StationEditor(const StationEditor&) = delete;
    StationEditor& operator=(const StationEditor&) = delete;

    // Creates the station's box and shows the editor on it; false with the
    // reason in `error`.
    bool Open(QString& error);
    Long Box() const { return m_box; }

    struct Answer {
        bool typed = true;  // false: no cell editor opened for the scan
        QString outcome;    // "ok\t" or "refused\t" and the messages, " | " between them
    };
    Answer Scan(const QString& serNr);
    // The range leaves no empty row; a new one is opened for the next scan.
    Answer Range(const QString& start, const QString& end);

    // What the list shows now, without the new empty row.
    QStringList Listed() const;
    // Every message the station was shown so far.
    const ui::ScriptedDialogService& Dialogs() { return *m_dialogs; }
    frmAddBox& Editor() { return *m_editor; }

  private:
    QString Outcome(std::size_t before);

    ui::ScopedScriptedDialogs m_dialogs;
    std::unique_ptr<frmAddBox> m_editor;
    Long m_box = 0;
};

// Tab-free, one-line text for a station's result lines.
QString Flat(const QString& text);

}  // namespace reliability
