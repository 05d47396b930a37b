/*
 * Runs the history window around one entry: a finished scan is taken out, recognised as box or
 * serial number, looked up and shown, and the focus returns to the entry. A lookup fetches into a
 * recordset of its own and replaces the shown one after its queries have succeeded, so an unknown
 * number or a database error leaves the earlier listing standing. The window owns the rows; the
 * grid points to them and must be unbound before they go. ShowHistory keeps the window in a local
 * event loop until it signals that it is closed.
 */
#include "history/frmHistory.h"

#include "db/DbClass.h"
#include "formats/ScannedBoxSNr.h"
#include "history/HistoryOutputs.h"
#include "platform/core/Error.h"
#include "platform/dialogs/DialogService.h"
#include "platform/ui/RecordsetGrid.h"
#include "platform/ui/TabEndsEntry.h"
#include "platform/ui/Twips.h"
#include "platform/ui/WindowPlacement.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QShowEvent>

namespace {

const QString kNoHistoryText = QStringLiteral(
    "Diese Datenbank führt keinen Verlauf der Buchungen. Packen und alle anderen Befehle "
    "arbeiten wie gewohnt; den Verlauf richtet die IT mit dem Upgrade der Datenbank ein.");

// Expects the number as ScannedBoxSNr returns it, so testing for a capital B is enough. Unlike $,
// \z does not match before a trailing line break.
bool IsBoxSNr(const QString& text) {
    static const QRegularExpression box(QStringLiteral("\\AB[0-9]{10}\\z"));
    return box.match(text).hasMatch();
}

// A file name made of the looked-up number: what a file system could take
// otherwise (a blank, a slash) becomes "_".
QString FileNamePart(const QString& number) {
    QString part = number;
    static const QRegularExpression unsafe(QStringLiteral("[^0-9A-Za-z_-]"));
    part.replace(unsafe, QStringLiteral("_"));
    return part;
}

}  // namespace

frmHistory::frmHistory(QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName(QStringLiteral("frmHistory"));
    setWindowTitle(QStringLiteral("Verlauf"));
    setFixedSize(ui::Px(11700), ui::Px(7200));
    const QFont font = ui::ClassicFont(8.25);
    setFont(font);

    lblNumber = ui::Placed(new QLabel(QStringLiteral("Seriennummer oder Kistennummer:"), this),
                           "lblNumber", ui::TwipsRect(240, 285, 2900, 300));
    txtNumber = ui::Placed(new QLineEdit(this), "txtNumber", ui::TwipsRect(3240, 240, 3000, 375));
    lblSubject = ui::Placed(new QLabel(this), "lblSubject", ui::TwipsRect(240, 780, 5500, 300));
    lblNow = ui::Placed(new QLabel(this), "lblNow", ui::TwipsRect(5880, 780, 5580, 300));
    for (QLabel* label : {lblNumber, lblSubject, lblNow}) {
        label->setTextFormat(Qt::PlainText);  // scanned text is never markup
    }
    QFont bold = font;
    bold.setBold(true);
    lblSubject->setFont(bold);
    lblNow->setFont(bold);

    std::vector<ui::GridColumn> columns;
    for (const history::Column& c : history::kColumns) {
        columns.push_back({QLatin1String(c.field), QLatin1String(c.caption)});
    }
    grdHistory = ui::Placed(new ui::RecordsetGrid(std::move(columns), this), "grdHistory",
                            ui::TwipsRect(240, 1200, 11220, 5040));
    grdHistory->setFont(font);
    // What happened, to read: nothing to edit, and the keys stay in the entry.
    grdHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdHistory->setFocusPolicy(Qt::NoFocus);
    // Twips, by position in kColumns; they add up to 10900 of the grid's 11220.
    const int widths[] = {1800, 1300, 1500, 2000, 1500, 1500, 1300};
    for (int c = 0; c < 7; ++c) {
        grdHistory->horizontalHeader()->resizeSection(c, ui::Px(widths[c]));
    }

    cbtReport = ui::Placed(new QPushButton(QStringLiteral("Drucken / PDF"), this), "cbtReport",
                           ui::TwipsRect(240, 6480, 1695, 375));
    cbtMkCSVFile = ui::Placed(new QPushButton(QStringLiteral("CSV Datei erstellen"), this),
                              "cbtMkCSVFile", ui::TwipsRect(2160, 6480, 1695, 375));
    setTabOrder(txtNumber, cbtReport);
    setTabOrder(cbtReport, cbtMkCSVFile);

    connect(txtNumber, &QLineEdit::returnPressed, this, &frmHistory::txtNumber_Enter);
    new ui::TabEndsEntry(*txtNumber, [this] { txtNumber_Enter(); });  // owned by the entry
    // Both buttons read m_adoHistoryRS when clicked, so they put out the latest lookup. A click
    // can move the focus to the button, hence the call afterwards.
    connect(cbtReport, &QPushButton::clicked, this, [this] {
        history::ShowHistoryReport(*m_adoHistoryRS, lblSubject->text(), lblNow->text(), this);
        WaitForNextScan();
    });
    connect(cbtMkCSVFile, &QPushButton::clicked, this, [this] {
        history::MkHistoryCSVFile(*m_adoHistoryRS,
                                  QStringLiteral("Verlauf_") + FileNamePart(m_subjectNumber));
        WaitForNextScan();
    });

    // An unopened recordset instead of null: the buttons and adoHistoryRS() dereference the
    // pointer unchecked, and the outputs treat it as having no rows.
    m_adoHistoryRS = std::make_unique<ado::Recordset>();
}

frmHistory::~frmHistory() {
    // Members are destroyed before the QWidget base deletes its children, so without this the grid
    // would outlive the rows it points to.
    grdHistory->Bind(nullptr);  // the model holds a plain pointer to the rows
}

void frmHistory::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance after minimising; they
    // neither ask the database nor move the focus.
    if (!event->spontaneous()) {
        // HistoryKept must run first, as it sets m_askedHistory. If the question failed, that
        // stays false and the notice is not shown, because the answer is still unknown.
        if (!HistoryKept() && m_askedHistory) {
            lblSubject->setText(kNoHistoryText);
            lblSubject->setWordWrap(true);
            // The notice takes the full width and runs over lblNow, which stays empty because no
            // lookup gets through without a history.
            lblSubject->setGeometry(ui::TwipsRect(240, 720, 11220, 420));
        }
        WaitForNextScan();
    }
}

void frmHistory::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // ShowHistory waits for this signal; a refused close must not end its loop while the window is
    // open.
    if (event->isAccepted()) {
        emit Closed();
    }
}

bool frmHistory::HistoryKept() {
    if (!m_askedHistory) {
        try {
            m_historyKept = DbClass::Instance().HasBoxHistory();
            // Set after the call, so that an exception leaves the question open.
            m_askedHistory = true;
        } catch (const ado::Error& e) {
            ui::MsgBox(DbClass::ErrorText(e));
            return false;  // asked again at the next lookup
        }
    }
    return m_historyKept;
}

void frmHistory::WaitForNextScan() {
    activateWindow();
    txtNumber->setFocus(Qt::OtherFocusReason);
}

void frmHistory::ShowNothing() {
    grdHistory->Bind(nullptr);
    m_adoHistoryRS = std::make_unique<ado::Recordset>();
    m_subjectNumber.clear();
    lblSubject->clear();
    lblNow->clear();
}

void frmHistory::ShowRows(std::unique_ptr<ado::Recordset> rows, const QString& subject,
                          const QString& now) {
    // The move below frees the old rows, so the grid must let go of them first.
    grdHistory->Bind(nullptr);
    rows->DetachConnection();
    m_adoHistoryRS = std::move(rows);
    grdHistory->Bind(m_adoHistoryRS.get());
    if (m_adoHistoryRS->RecordCount() > 0) {
        m_adoHistoryRS->MoveFirst();
    }
    lblSubject->setText(subject);
    lblNow->setText(now);
}

void frmHistory::txtNumber_Enter() {
    const QString typed = txtNumber->text();
    // Emptied before any message box or query, so the next scan does not append to this one.
    txtNumber->clear();
    if (typed.trimmed().isEmpty()) {
        WaitForNextScan();
        return;
    }
    if (!HistoryKept()) {
        if (m_askedHistory) {
            ui::MsgBox(kNoHistoryText);
        }
        WaitForNextScan();
        return;
    }
    try {
        // The raw text goes in, since ScannedBoxSNr strips by itself: "]C0b0000000012" gives
        // "B0000000012" and a box lookup. Anything else comes back unchanged and is looked up,
        // trimmed, as a serial number.
        const QString boxSNr = label::ScannedBoxSNr(typed);
        if (IsBoxSNr(boxSNr)) {
            LookUpBox(boxSNr);
        } else {
            LookUpSerNr(typed.trimmed());
        }
    } catch (const ado::Error& e) {
        ui::MsgBox(DbClass::ErrorText(e));
    }
    WaitForNextScan();
}

void frmHistory::LookUpBox(const QString& boxSNr) {
    DbClass& db = DbClass::Instance();
    const Long box = db.GetBoxIDWithBoxSNr(boxSNr);
    if (box == 0) {
        ui::MsgBox(QStringLiteral("Die Kistennummer %1 ist unbekannt. Bitte die Nummer prüfen "
                                  "und erneut scannen.")
                       .arg(boxSNr));
        return;
    }
    auto rows = std::make_unique<ado::Recordset>();
    // Both queries are done before ShowNothing, so an exception leaves the old listing and its
    // number in place.
    const bool found = db.GetHistoryWithBoxID(box, *rows);
    ShowNothing();
    m_subjectNumber = boxSNr;
    ShowRows(std::move(rows), QStringLiteral("Kiste ") + boxSNr,
             found ? QString() : QStringLiteral("keine Einträge im Verlauf"));
}

void frmHistory::LookUpSerNr(const QString& serNr) {
    DbClass& db = DbClass::Instance();
    const std::optional<QStringList> boxes = db.GetCurrentBoxSNrsWithSerNr(serNr);
    // No list means that no device carries the number; an empty list means that it is known but in
    // no box. With several boxes the label names them all, as in "Jetzt in Kiste B0000000001,
    // B0000000002".
    if (!boxes) {
        ui::MsgBox(QStringLiteral("Die Seriennummer %1 ist unbekannt: kein Gerät trägt sie. "
                                  "Bitte die Nummer prüfen und erneut scannen.")
                       .arg(serNr));
        return;
    }
    auto rows = std::make_unique<ado::Recordset>();
    const bool found = db.GetHistoryWithSerNr(serNr, *rows);
    QString now = boxes->isEmpty()
                      ? QStringLiteral("in keiner Kiste")
                      : QStringLiteral("Jetzt in Kiste ") + boxes->join(QStringLiteral(", "));
    if (!found) {
        now += QStringLiteral(" (keine Einträge im Verlauf)");
    }
    ShowNothing();
    m_subjectNumber = serNr;
    ShowRows(std::move(rows), QStringLiteral("Seriennummer ") + serNr, now);
}

void ShowHistory(QWidget* owner) {
    frmHistory window(owner);
    window.setWindowModality(Qt::ApplicationModal);
    ui::PlaceOver(window, owner);
    // The window lives on this stack frame, so the function must not return before it is closed;
    // exec() blocks until Closed arrives.
    QEventLoop loop;
    QObject::connect(&window, &frmHistory::Closed, &loop, &QEventLoop::quit);
    window.show();
    window.raise();
    window.activateWindow();
    loop.exec();
}
