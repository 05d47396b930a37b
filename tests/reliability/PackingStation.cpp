// One packing station driven over its pipe, for the test-station load test:
// its own DbClass, box and box editor (StationEditor). It books what it is
// told, one job at a time, and answers each job with what the station was
// told and how long the worker waited for it (the booking and the list's
// reload after it).
//
//   in:  scan <serial>            out: box <BoxID>                 (once, at the start)
//        range <start> <end>           scan <serial> ok|refused <messages> <µs>
//        quit                          range <start> <end> ok|refused <messages> <µs>
//                                      list <serial>               (after quit: the list)
//                                      transcount <n>
//                                      end
//
// Fields are separated by tabs. Usage: reliability_packing_station

#include "StationEditor.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

void Say(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pellix"));
    reliability::StationEditor editor;
    QString error;
    if (!editor.Open(error)) {
        std::fprintf(stderr, "reliability_packing_station: %s\n", qPrintable(error));
        return 2;
    }
    Say(QStringLiteral("box\t") + QString::number(editor.Box()));

    std::string input;
    while (std::getline(std::cin, input)) {
        const QStringList job = QString::fromStdString(input).split(u'\t');
        const QString& kind = job.value(0);
        if (kind == QLatin1String("quit")) {
            break;
        }
        QElapsedTimer timer;
        timer.start();
        reliability::StationEditor::Answer answer;
        if (kind == QLatin1String("scan") && job.size() == 2) {
            answer = editor.Scan(job[1]);
            if (!answer.typed) {
                std::fprintf(stderr, "reliability_packing_station: no cell editor opened\n");
                return 2;
            }
        } else if (kind == QLatin1String("range") && job.size() == 3) {
            answer = editor.Range(job[1], job[2]);
        } else {
            std::fprintf(stderr, "reliability_packing_station: unknown job %s\n", input.c_str());
            return 2;
        }
        Say(job.join(u'\t') + u'\t' + answer.outcome + u'\t' +
            QString::number(timer.nsecsElapsed() / 1000));
    }
    for (const QString& text : editor.Listed()) {
        Say(QStringLiteral("list\t") + text);
    }
    Say(QStringLiteral("transcount\t") + QString::number(DbClass::Instance().TransCount));
    Say(QStringLiteral("end"));
    return 0;
}
