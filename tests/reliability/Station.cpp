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

#include "StationEditor.h"

#include <QApplication>
#include <QFile>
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

    reliability::StationEditor editor;
    QString error;
    if (!editor.Open(error)) {
        return Fail(qPrintable(error));
    }
    log << "box\t" << editor.Box() << '\n';

    // Every station walks the same devices in an order of its own.
    std::vector<int> order(static_cast<size_t>(devices));
    std::iota(order.begin(), order.end(), 0);
    std::mt19937 random(static_cast<unsigned>(1000 + station));
    std::shuffle(order.begin(), order.end(), random);
    std::uniform_int_distribution<int> kind(0, 3);  // one in four attempts is a range
    std::uniform_int_distribution<int> length(2, 20);

    // The typing failed: what the station was told last, for the test's output.
    auto noEditor = [&] {
        for (const auto& m : editor.Dialogs().messages) {
            std::fprintf(stderr, "reliability_station: message: %s\n",
                         qPrintable(reliability::Flat(m.text)));
        }
        std::fprintf(stderr, "reliability_station: editor %s\n",
                     editor.Editor().isVisible() ? "open" : "closed");
        return Fail("no cell editor opened");
    };

    for (int n = 1; n <= newNumbers; ++n) {
        const QString serNr = QStringLiteral("75878  %1").arg(n, 9, 10, QChar(u'0'));
        const reliability::StationEditor::Answer answer = editor.Scan(serNr);
        if (!answer.typed) {
            return noEditor();
        }
        log << "new\t" << serNr << '\t' << answer.outcome << '\n';
        log.flush();  // each step on disk when done: the test follows the stations' progress
    }

    for (int a = 0; a < attempts; ++a) {
        const int index = order[static_cast<size_t>(a % devices)];
        const int start = first + index;
        const int end = std::min(first + devices - 1, start + length(random) - 1);
        if (kind(random) == 0 && end > start) {
            QStringList already;
            for (const QString& text : editor.Listed()) {
                const int number = text.toInt();
                if (number >= start && number <= end) {
                    already << text;
                }
            }
            const reliability::StationEditor::Answer answer =
                editor.Range(QString::number(start), QString::number(end));
            log << "range\t" << start << '\t' << end << '\t' << answer.outcome << '\t'
                << already.join(u',') << '\n';
            log.flush();
        } else {
            const reliability::StationEditor::Answer answer = editor.Scan(QString::number(start));
            if (!answer.typed) {
                return noEditor();
            }
            log << "scan\t" << start << '\t' << answer.outcome << '\n';
            log.flush();
        }
    }

    // What the worker sees in the end: the list of the last reload (every scan
    // and every range above ends with one), without the new empty row.
    for (const QString& text : editor.Listed()) {
        log << "list\t" << text << '\n';
    }
    log << "transcount\t" << DbClass::Instance().TransCount << '\n';
    log.flush();
    return 0;
}
