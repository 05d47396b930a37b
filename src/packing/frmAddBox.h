#pragma once
// The box editor ("Kisten Editor"): one box's serial number, its device count
// and the list of its devices' current serial numbers, with an empty row at
// the end into which the next serial number is scanned. Saving that row books
// the device (adoPrimaryRS_WillChangeRecord); "Von - Bis Eingabe" books a
// range (cbtAddSequenz_Click); "Etikett drucken" shows the box's label
// (cbtPrintLabel_Click).

#include "db/DbClass.h"
#include "label/BoxLabelCommand.h"
#include "packing/BoxChangeFollower.h"
#include "platform/ado/Recordset.h"

#include <QDialog>
#include <QPointer>
#include <memory>

class QLabel;
class QPushButton;
class QToolButton;
class QWidget;
namespace ui {
class RecordsetGrid;
}

class frmAddBox : public QDialog {
    Q_OBJECT
  public:
    explicit frmAddBox(QWidget* owner = nullptr);
    ~frmAddBox() override;

    // The single editor, created on first use with `owner` as its owner.
    static frmAddBox& Instance(QWidget* owner);

    // Selects the box (a negative number: a box just created) and prepares
    // the window: box serial number, list, count, an empty new row.
    void SetBoxID(Long value);
    Long CurrentBoxID() const { return m_boxID; }
    bool BoxKnown() const { return m_boxKnown; }

    // Whether a booking needs a passed newest test (off unless configured).
    bool RequireTestPass() const { return m_requireTestPass; }
    void SetRequireTestPass(bool on) { m_requireTestPass = on; }

    ado::Recordset* PrimaryRS() const { return adoPrimaryRS.get(); }

    QLabel* lblBoxNR;
    QLabel* lblBoxNRVal;
    QLabel* lblCount;
    QLabel* lblCountVal;
    ui::RecordsetGrid* grdDataGrid;
    QPushButton* cbtAdd;
    QPushButton* cbtDelete;
    QPushButton* cbtAddSequenz;
    QPushButton* cbtPrintLabel;
    QWidget* picButtons;
    QWidget* picStatBox;
    QToolButton* cmdFirst;
    QToolButton* cmdPrevious;
    QLabel* lblStatus;
    QToolButton* cmdNext;
    QToolButton* cmdLast;

    // Handlers, public so the commands and tests reach them as a click would.
    void cbtAdd_Click();
    void cbtDelete_Click();
    void cbtAddSequenz_Click();
    void cbtPrintLabel_Click();
    // The open box's label in the preview; then the next scan goes on.
    void ShowLabel(label::EmptyBox emptyBox);
    void cmdFirst_Click();
    void cmdLast_Click();
    void cmdNext_Click();
    void cmdPrevious_Click();

  protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void done(int result) override;

  private:
    void RefreshBoxRecordset();
    void ShowCount(Long count);
    void StartNewRow();
    // RefreshBoxRecordset and StartNewRow, the grid following once where they end.
    void ReloadWithNewRow();
    void SaveNewRow();
    void SetEntryButtons(bool enabled);
    // After every command and message: the keys go into the scan row, so that
    // no character of the next scan can press a button.
    void ReturnToScanRow();
    // The row of the device booked last, scrolled into view: the list is in
    // device order, so a scan may land anywhere in it.
    void ShowBookedRow();
    void Form_Activate();
    // The window's own keys; false when the key ended a typed entry instead
    // of moving.
    bool Form_KeyDown(int key, Qt::KeyboardModifiers shift);
    enum class Move { First, Previous, Next, Last };
    // One move of the list, after the pending row is settled; false when the
    // pending row was booked instead.
    bool Navigate(Move move);
    bool SettlePendingRow();
    enum class Pending { None, Empty, Typed };
    // The new row's state, once the cell editor's text is in the list.
    Pending PendingRow();
    // Enter in the grid: save the pending row (the booking), reload, a new row.
    void EndEntry();
    void grdDataGrid_Click();
    void grdDataGrid_KeyDown(int key, Qt::KeyboardModifiers shift);
    void adoPrimaryRS_WillChangeRecord(int adReason, long cRecords, int& adStatus,
                                       ado::Recordset& pRecordset);
    void Book();

    Long m_boxID = 0;
    bool m_boxKnown = false;
    packing::BoxChangeFollower m_follower;  // keeps the list up to date
    bool m_requireTestPass = false;
    bool m_clickGivenWay = false;  // a press into the list booked the typed row
    bool m_unknownTold = false;    // "Kistennummer unbekannt" is out for this opening
    Long m_bookedDev = 0;          // the device the last scan booked, until it is shown
    std::unique_ptr<ado::Recordset> adoPrimaryRS;
};

// The main window's commands "Neue Kiste anlegen" and "Kiste ändern": open the
// editor modally, owned by `owner`.
void NewBoxCommand(QWidget* owner);
void ChangeBoxCommand(QWidget* owner);
