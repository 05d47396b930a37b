// One packing station for the stations test: its own DbClass, its own new box,
// the real box editor (offscreen, scripted dialogs). First it scans the shared
// new serial numbers of the "75878" form, in the same order as every other
// station, so that stations register the same unknown number at once; then it
// walks a shuffled list of the shared devices and books them by scans typed
// into the grid and by range entries. It writes what it saw to a file:
//
//   box <BoxID>
//   new <serial> ok|refused <message>
//   scan <serial> ok|refused <message>
//   range <start> <end> ok|refused <message> <numbers of the range listed before>
//   list <serial>            (the editor's list after a last reload)
//   transcount <n>
//
// Usage: reliability_station <station> <first serial> <devices> <attempts>
//                            <new numbers> <out file>

#include "GridTyping.h"

#include "db/DbClass.h"
#include "packing/frmAddBox.h"
#include "platform/ui/RecordsetGrid.h"
#include "platform/dialogs/ScriptedDialogService.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <vector>

namespace {

int Fail(const char* what) {
    std::fprintf(stderr, "reliability_station: %s\n", what);
    return 2;
}

// Tab-free, one-line text for the result file.
QString Flat(const QString& text) {
    QString s = text;
    s.replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' ');
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pellix"));
    const QStringList args = QApplication::arguments();
    if (args.size() != 7) {
        return Fail(
            "usage: reliability_station <station> <first> <devices> <attempts> <new> <out>");
    }
    const int station = args[1].toInt();
    const int first = args[2].toInt();
    const int devices = args[3].toInt();
    const int attempts = args[4].toInt();
    const int newNumbers = args[5].toInt();
    QFile out(args[6]);
    if (devices < 2 || attempts < 1 || !out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return Fail("bad arguments or result file");
    }
    QTextStream log(&out);

    ui::ScopedScriptedDialogs dialogs;
    DbClass& db = DbClass::Instance();
    Long box = 0;
    try {
        box = db.CreateBox();
    } catch (const ado::Error& e) {
        return Fail(qPrintable(e.Description()));
    }
    log << "box\t" << box << '\n';

    frmAddBox editor;
    editor.SetBoxID(-box);
    if (!reliability::ShowActive(&editor)) {
        return Fail("the editor did not become active");
    }

    // Every station walks the same devices in an order of its own.
    std::vector<int> order(static_cast<size_t>(devices));
    std::iota(order.begin(), order.end(), 0);
    std::mt19937 random(static_cast<unsigned>(1000 + station));
    std::shuffle(order.begin(), order.end(), random);
    std::uniform_int_distribution<int> kind(0, 3);  // one in four attempts is a range
    std::uniform_int_distribution<int> length(2, 20);

    auto outcome = [&](size_t before) {
        if (dialogs->messages.size() == before) {
            return QStringLiteral("ok\t");
        }
        QStringList texts;
        for (size_t i = before; i < dialogs->messages.size(); ++i) {
            texts << Flat(dialogs->messages[i].text);
        }
        return QStringLiteral("refused\t") + texts.join(QStringLiteral(" | "));
    };

    // What the list shows now: the box after the last reload.
    auto listed = [&] {
        QStringList texts;
        const ui::RecordsetModel* model = editor.grdDataGrid->Model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString text = model->data(model->index(row, 0), Qt::DisplayRole).toString();
            if (!text.isEmpty()) {
                texts << text;
            }
        }
        return texts;
    };

    // The typing failed: what the station was told last, for the test's output.
    auto noEditor = [&] {
        for (const auto& m : dialogs->messages) {
            std::fprintf(stderr, "reliability_station: message: %s\n", qPrintable(Flat(m.text)));
        }
        std::fprintf(stderr, "reliability_station: editor %s\n",
                     editor.isVisible() ? "open" : "closed");
        return Fail("no cell editor opened");
    };

    for (int n = 1; n <= newNumbers; ++n) {
        const QString serNr = QStringLiteral("75878  %1").arg(n, 9, 10, QChar(u'0'));
        const size_t before = dialogs->messages.size();
        if (!reliability::TypeAndEnter(editor.grdDataGrid, serNr)) {
            return noEditor();
        }
        log << "new\t" << serNr << '\t' << outcome(before) << '\n';
        log.flush();  // each step on disk when done: the test follows the stations' progress
        dialogs->tones.clear();
    }

    for (int a = 0; a < attempts; ++a) {
        const int index = order[static_cast<size_t>(a % devices)];
        const int start = first + index;
        const int end = std::min(first + devices - 1, start + length(random) - 1);
        const size_t before = dialogs->messages.size();
        if (kind(random) == 0 && end > start) {
            QStringList already;
            for (const QString& text : listed()) {
                const int number = text.toInt();
                if (number >= start && number <= end) {
                    already << text;
                }
            }
            dialogs->inputs = {QString::number(start), QString::number(end)};
            editor.cbtAddSequenz->click();
            log << "range\t" << start << '\t' << end << '\t' << outcome(before) << '\t'
                << already.join(u',') << '\n';
            log.flush();
            // The range leaves no empty row: the next scan needs one.
            editor.cbtAdd->click();
        } else {
            if (!reliability::TypeAndEnter(editor.grdDataGrid, QString::number(start))) {
                return noEditor();
            }
            log << "scan\t" << start << '\t' << outcome(before) << '\n';
            log.flush();
        }
        // Tones and prompts are not needed any more; the messages are counted above.
        dialogs->tones.clear();
        dialogs->prompts.clear();
    }

    // What the worker sees in the end: the list of the last reload (every scan
    // and every range above ends with one), without the new empty row.
    for (const QString& text : listed()) {
        log << "list\t" << text << '\n';
    }
    log << "transcount\t" << db.TransCount << '\n';
    log.flush();
    editor.hide();
    DbClass::ReleaseInstance();
    return 0;
}
