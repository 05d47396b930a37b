#pragma once
// The history window ("Verlauf"): the worker scans or types a serial number
// or a box number into the one entry; Enter or Tab ends it. For a serial
// number the grid lists what happened to the devices that carry it, newest
// first, and a label tells the box they sit in now; for a box number, what
// happened in that box. The listing can be printed, saved as PDF or as CSV.
// Nothing here writes to the database.

#include "platform/ado/Recordset.h"

#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace ui {
class RecordsetGrid;
}

class frmHistory : public QWidget {
    Q_OBJECT
  public:
    explicit frmHistory(QWidget* owner = nullptr);
    ~frmHistory() override;

    QLabel* lblNumber;
    QLineEdit* txtNumber;
    QLabel* lblSubject;
    QLabel* lblNow;
    ui::RecordsetGrid* grdHistory;
    QPushButton* cbtReport;
    QPushButton* cbtMkCSVFile;

    // The rows shown (Zeit, Aktion, Kiste, Seriennummer, Platz, Benutzer, Art);
    // replaced by every lookup.
    ado::Recordset& adoHistoryRS() { return *m_adoHistoryRS; }

  signals:
    void Closed();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    // Looks up what the entry holds, then empties it for the next scan.
    void txtNumber_Enter();
    void LookUpBox(const QString& boxSNr);
    void LookUpSerNr(const QString& serNr);
    // Whether the database keeps the history, asked once. False also when
    // the question failed (that has been told, and it is asked again next
    // time); without the history table the window says so and looks nothing up.
    bool HistoryKept();
    void ShowRows(std::unique_ptr<ado::Recordset> rows, const QString& subject, const QString& now);
    void ShowNothing();
    // The next scan goes into the entry.
    void WaitForNextScan();

    std::unique_ptr<ado::Recordset> m_adoHistoryRS;
    // The number the rows belong to, as looked up.
    QString m_subjectNumber;
    // Known once asked: whether the database keeps the history.
    bool m_askedHistory = false;
    bool m_historyKept = false;
};

// "Verlauf": shows a history window, modal, owned by `owner`, and returns
// when it is closed.
void ShowHistory(QWidget* owner);
