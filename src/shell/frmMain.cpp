#include "frmMain.h"

#include "SerialNumberSearch.h"
#include "boxlist/frmBoxList.h"
#include "history/frmHistory.h"
#include "packing/frmAddBox.h"
#include "platform/dialogs/DialogService.h"
#include "platform/ui/CommandButton.h"
#include "platform/ui/Twips.h"

#include <QGroupBox>
#include <QPushButton>

frmMain::frmMain(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmMain"));
    // The project version, the one the update check compares with the server's.
    setWindowTitle(QStringLiteral("Pellix v" PELLIX_VERSION));
    // One button's step taller than the four work steps need: "Verlauf" below them.
    setFixedSize(ui::Px(4110), ui::Px(4650 + 840));

    famBox = ui::Placed(new QGroupBox(QStringLiteral("Arbeitsschritte"), this), "famBox",
                        ui::TwipsRect(600, 360, 2895, 3975 + 840));

    auto makeButton = [](const char* name, const QString& caption, QWidget* parent,
                         QRect geometry) {
        return ui::Placed(new ui::CommandButton(caption, parent), name, geometry);
    };
    // The two upper buttons belong to the window, the two lower to the frame.
    btnAddBox = makeButton("btnAddBox", QStringLiteral("Neue Kiste anlegen"), this,
                           ui::TwipsRect(1200, 960, 1695, 495));
    cbtEditBox = makeButton("cbtEditBox", QStringLiteral("Kiste ändern"), this,
                            ui::TwipsRect(1200, 1800, 1695, 495));
    cbtSerList = makeButton("cbtSerList", QStringLiteral("Seriennummern generieren"), famBox,
                            ui::TwipsRect(600, 2280, 1695, 495));
    cbtSearchSerNr = makeButton("cbtSearchSerNr", QStringLiteral("Seriennummer suchen"), famBox,
                                ui::TwipsRect(600, 3120, 1695, 495));
    // The booking history, one step below the work steps.
    cbtHistory = makeButton("cbtHistory", QStringLiteral("Verlauf"), famBox,
                            ui::TwipsRect(600, 3960, 1695, 495));
    btnAddBox->raise();
    cbtEditBox->raise();

    // Each command opens its window modally, owned by this one.
    connect(btnAddBox, &QPushButton::clicked, this, [this] { NewBoxCommand(this); });
    connect(cbtEditBox, &QPushButton::clicked, this, [this] { ChangeBoxCommand(this); });
    connect(cbtSerList, &QPushButton::clicked, this, [this] { ShowBoxList(this); });
    connect(cbtSearchSerNr, &QPushButton::clicked, this, [] { SearchSerialNumber(); });
    connect(cbtHistory, &QPushButton::clicked, this, [this] { ShowHistory(this); });

    setTabOrder(btnAddBox, cbtEditBox);
    setTabOrder(cbtEditBox, cbtSerList);
    setTabOrder(cbtSerList, cbtSearchSerNr);
    setTabOrder(cbtSearchSerNr, cbtHistory);
}

void frmMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt sends a show event each time the window is shown again; the flag is set before the call
    // so that Form_Load runs once.
    if (!m_loaded) {
        m_loaded = true;
        Form_Load();
    }
}

void frmMain::Form_Load() {
    // Ends an hourglass that an earlier step, such as FTP_Class::Connect, may have left showing.
    ui::SetMousePointer(ui::PointerArrow);
}
