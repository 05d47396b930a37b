#pragma once
// The box list ("Seriennummern Liste"): the worker scans box numbers into the
// box grid; after each Enter the serial grid lists the current serial number
// of every device in the chosen boxes. The file commands write that list.
// The box list itself lives only in this window and is never written anywhere.

#include "platform/ado/Recordset.h"

#include <QWidget>
#include <functional>
#include <memory>

class QPushButton;

namespace ui {
class RecordsetGrid;
}

class frmBoxList : public QWidget {
    Q_OBJECT
  public:
    explicit frmBoxList(QWidget* owner = nullptr);
    ~frmBoxList() override;

    ui::RecordsetGrid* grdDataGrid;
    QPushButton* cbtMkKHKFile;
    ui::RecordsetGrid* grdSerNrList;
    QPushButton* cmdAdd;
    QPushButton* cmdDelete;
    QPushButton* cbtSerNrReportKelvo;
    QPushButton* cbtMkCVSFile;
    QPushButton* cbtSerNrReportStandart;

    // The box list (one field BoxID holding the box number as typed) and the
    // serial-number list (SerialNumber, BoxID, BoxSNr). Both are replaced on
    // every activation, so hold no reference across one.
    ado::Recordset& adoPrimaryRS() { return *m_adoPrimaryRS; }
    ado::Recordset& adoSerNrRS() { return *m_adoSerNrRS; }

  signals:
    void Closed();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Form_Activate();
    void cmdAdd_Click();
    void cmdDelete_Click();
    void grdDataGrid_KeyDown(int key);
    void grdDataGrid_Click();
    void grdDataGrid_MouseDown();
    void adoPrimaryRS_WillChangeRecord(int reason, int& status, ado::Recordset& rs);
    // Runs an output command on the boxes as the worker sees them: an entry
    // left empty goes, one typed without Enter is taken as Enter takes it,
    // and a list changed since the last refresh is refreshed first. A refusal
    // there is told and the command does not run. Afterwards the next scan
    // goes into a new entry.
    void RunOutput(const std::function<void()>& command);
    // What Enter does with the boxes: a pending entry is stored, and the
    // serial-number list is rebuilt when `always` (Enter), when an entry was
    // pending or when the list changed since the last refresh. On "Kistennummer
    // unbekannt" the entry taken goes again. False after a refusal, which has
    // been told.
    bool TakeEntries(bool always);
    // Deletes the current entry; the entry after it becomes current.
    void DeleteCurrentEntry();
    // An entry whose box number was left empty is taken out; errors are ignored.
    void DropEntryLeftEmpty();
    // Appends a new empty entry unless one waits already. False after an
    // error, which has been told.
    bool StartNewEntry();
    // A new empty entry waits and the box grid has the focus.
    void WaitForNextScan();
    // Rebuilds the serial-number list from the box list. Raises error 1026
    // "Kistennummer unbekannt" when the chosen boxes give no row.
    void RefreshSerNrList();
    void NewSerNrList();
    QString CurrentBoxNumberText() const;
    void EnableEntryButtons(bool enabled);

    std::unique_ptr<ado::Recordset> m_adoPrimaryRS;
    std::unique_ptr<ado::Recordset> m_adoSerNrRS;
    // The window active before this one was another window of the program,
    // not a dialog opened from here.
    bool m_afterOtherWindow = false;
    // An entry was stored or deleted since the serial-number list was last rebuilt.
    bool m_boxesChanged = false;
};

// The error RefreshSerNrList raises when no chosen box yields a serial number.
inline constexpr long kErrBoxUnknown = 1026;

// "Seriennummern generieren": shows the one box list window, modal, owned by
// `owner`, and returns when it is closed.
void ShowBoxList(QWidget* owner);
