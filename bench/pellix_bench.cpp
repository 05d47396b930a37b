// Benchmarks of the paths a worker waits on, each through the program's real
// code and, beside it, its floor: the same statements sent through plain ODBC
// in this same process. One benchmark per run (bench/run starts a process for
// each, for its peak memory); the result is one line "RESULT {json}".
//
//   pellix_bench scan --box N [--iterations I]        scan cycle in frmAddBox
//   pellix_bench stockgrid --box N [--iterations I]   the same keys into stock Qt widgets
//   pellix_bench range --count N [--iterations I]     "Von - Bis Eingabe"
//   pellix_bench boxlist [--iterations I]             frmBoxList refresh, 50 boxes
//   pellix_bench report [--iterations I]              standard package report, 50 boxes
//   pellix_bench history --by serial|box [--iterations I]
//                                                     a lookup in "Verlauf"
//   pellix_bench exercise                             every other DbClass method, the box
//                                                     list's files and reports, once
//   pellix_bench plot --out FILE [--title T] delay:size:pellix:floor...
//                                                     scan time against box size
// --program-only leaves the floor out (the statement capture of bench/run).
// Program and floor reach the server over TCP, each through a LinkProxy of its
// own that holds every piece --link-delay MS (default 0, fractions allowed)
// per direction and counts the commands its side sends; the result carries
// the commands per timed round of each side.

#include "PlainOdbc.h"
#include "Stats.h"
#include "layout.h"

#include "boxlist/BoxCondition.h"
#include "boxlist/DataReportStandard.h"
#include "boxlist/PackageReport.h"
#include "boxlist/frmBoxList.h"
#include "db/DbClass.h"
#include "history/frmHistory.h"
#include "linkproxy/LinkProxy.h"
#include "packing/frmAddBox.h"
#include "platform/ado/ConnectionString.h"
#include "platform/ado/Shape.h"
#include "platform/dialogs/ScriptedDialogService.h"
#include "platform/report/ReportPreview.h"
#include "platform/settings/Settings.h"
#include "platform/ui/RecordsetGrid.h"
#include "platform/ui/Twips.h"
#include "shell/SerialNumberSearch.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSettings>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

namespace {

using bench::PlainOdbc;
using bench::Samples;
using bench::TimeMs;

struct Options {
    std::string mode;
    int box = bench::kBox1000.boxID;
    int count = 1000;
    int iterations = 0;
    bool programOnly = false;
    double linkDelay = 0;  // ms per direction
    std::string by = "serial";
    std::string out, title;
    std::vector<std::string> points;
};

Options Parse(int argc, char** argv) {
    Options o;
    if (argc < 2) {
        throw std::runtime_error("usage: pellix_bench scan|range|boxlist|exercise|plot [options]");
    }
    o.mode = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                throw std::runtime_error("missing value after " + a);
            }
            return argv[++i];
        };
        if (a == "--box") {
            o.box = std::stoi(next());
        } else if (a == "--count") {
            o.count = std::stoi(next());
        } else if (a == "--iterations") {
            o.iterations = std::stoi(next());
        } else if (a == "--program-only") {
            o.programOnly = true;
        } else if (a == "--link-delay") {
            o.linkDelay = std::stod(next());
        } else if (a == "--by") {
            o.by = next();
        } else if (a == "--out") {
            o.out = next();
        } else if (a == "--title") {
            o.title = next();
        } else {
            o.points.push_back(a);
        }
    }
    return o;
}

std::string S(const QString& q) {
    return q.toStdString();
}
std::string N(long long n) {
    return std::to_string(n);
}

// Ends the benchmark by an exception, so a run whose figures would mean nothing prints no RESULT
// line. The text is built even when the condition holds, which is why callers look whether a
// message exists before they take the first one.
void Check(bool ok, const std::string& what) {
    if (!ok) {
        throw std::runtime_error("benchmark precondition failed: " + what);
    }
}

// --- the link and the commands sent over it -----------------------------------------

enum class Side { Program, Floor };

// What a side sent so far: commands by command byte, then (last) its round trips.
using Counts = std::array<long, 257>;
constexpr std::size_t kRoundTrips = 256;

// The two proxies of the link (set up in main before any connection).
struct BenchLink {
    std::unique_ptr<LinkProxy> program, floor;
    Counts SentBy(Side side) const {
        const LinkProxy& proxy = *(side == Side::Program ? program : floor);
        Counts counts{};
        const auto commands = proxy.Commands();
        std::copy(commands.begin(), commands.end(), counts.begin());
        counts[kRoundTrips] = proxy.RoundTrips();
        return counts;
    }
};
BenchLink& Link() {
    static BenchLink link;
    return link;
}

// Commands and round trips of each side in its timed parts, summed over the
// timed rounds.
class CommandTally {
  public:
    // Runs f() (the timed part of a round) and returns its milliseconds;
    // the commands its side sent meanwhile go to the round in progress.
    template <class F>
    double Timed(Side side, F&& f) {
        const Counts before = Link().SentBy(side);
        const double ms = TimeMs(f);
        const Counts after = Link().SentBy(side);
        auto& round = m_round[static_cast<int>(side)];
        for (std::size_t c = 0; c < round.size(); ++c) {
            round[c] += after[c] - before[c];
        }
        return ms;
    }
    // Ends a round; a warm-up round's commands are dropped.
    void EndRound(bool timed) {
        for (int side = 0; side < 2; ++side) {
            for (std::size_t c = 0; c < m_round[side].size(); ++c) {
                if (timed) {
                    m_total[side][c] += m_round[side][c];
                }
                m_round[side][c] = 0;
            }
        }
        m_rounds += timed ? 1 : 0;
    }
    // {"all": n, "answered": n, "round_trips": n, "types": {...}} per timed round.
    std::string Json(Side side) const {
        const auto& total = m_total[static_cast<int>(side)];
        const double rounds = m_rounds > 0 ? m_rounds : 1;
        long all = 0, unanswered = 0;
        std::string types;
        for (std::size_t c = 0; c < kRoundTrips; ++c) {
            if (total[c] == 0) {
                continue;
            }
            all += total[c];
            // The server answers every command but these.
            if (c == 0x01 || c == 0x18 || c == 0x19) {
                unanswered += total[c];
            }
            char item[64];
            std::snprintf(item, sizeof item, "%s\"%s\": %.4f", types.empty() ? "" : ", ",
                          CommandName(static_cast<unsigned char>(c)).c_str(), total[c] / rounds);
            types += item;
        }
        char head[160];
        std::snprintf(head, sizeof head,
                      "{\"all\": %.4f, \"answered\": %.4f, \"round_trips\": %.4f, \"types\": {",
                      all / rounds, (all - unanswered) / rounds, total[kRoundTrips] / rounds);
        return head + types + "}}";
    }

  private:
    static std::string CommandName(unsigned char c) {
        switch (c) {
            case 0x01:
                return "quit";
            case 0x02:
                return "init db";
            case 0x03:
                return "query";
            case 0x0e:
                return "ping";
            case 0x11:
                return "change user";
            case 0x16:
                return "prepare";
            case 0x17:
                return "execute";
            case 0x18:
                return "long data";
            case 0x19:
                return "close statement";
            case 0x1a:
                return "reset statement";
            case 0x1c:
                return "fetch";
            case 0x1f:
                return "reset connection";
            case 0xfa:
                return "bulk execute";
            default: {
                char hex[8];
                std::snprintf(hex, sizeof hex, "0x%02x", c);
                return hex;
            }
        }
    }
    Counts m_round[2]{}, m_total[2]{};
    int m_rounds = 0;
};
CommandTally& Tally() {
    static CommandTally tally;
    return tally;
}

void Result(const std::string& bench, long long param, const Samples& pellix,
            const Samples* floor) {
    std::printf("RESULT {\"bench\": \"%s\", \"param\": %lld, \"pellix\": %s", bench.c_str(), param,
                pellix.Json().c_str());
    if (floor) {
        std::printf(", \"floor\": %s", floor->Json().c_str());
    }
    std::printf(", \"commands\": {\"pellix\": %s, \"floor\": %s}}\n",
                Tally().Json(Side::Program).c_str(), Tally().Json(Side::Floor).c_str());
    std::fflush(stdout);
}

// Keys as a scanner sends them: to whatever has the focus, then `last`.
void Type(const QString& text, Qt::Key last = Qt::Key_unknown) {
    // The focus is looked up again for every key, because the first one can open a cell editor
    // that takes the focus; the rest then go into that editor. The serial and box numbers typed
    // here are plain ASCII, so toLatin1 loses nothing.
    for (QChar c : text) {
        QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    }
    if (last != Qt::Key_unknown) {
        QTest::keyClick(QApplication::focusWidget(), last);
    }
}

// Runs the program and its floor side by side, `warmup` untimed rounds first.
// Which side goes first alternates round by round, which keeps drift out of
// the ratio; each side gets the round's number. Without a floor only the
// program runs.
template <class Program, class Floor>
void SideBySide(int warmup, int iterations, bool withFloor, Program&& program, Floor&& floor,
                Samples& pellix, Samples& base) {
    for (int i = 0; i < warmup + iterations; ++i) {
        double p = 0, f = 0;
        if (i % 2 == 0 || !withFloor) {
            p = program(i);
            f = withFloor ? floor(i) : 0;
        } else {
            f = floor(i);
            p = program(i);
        }
        if (i >= warmup) {
            pellix.Add(p);
            base.Add(f);
        }
        Tally().EndRound(i >= warmup);
    }
}

// Keys are sent to the focus widget, which exists only while a window is active, so the wait has
// to succeed before anything is typed. Handling the pending events here keeps the first painting
// out of the timings.
void ShowActive(QWidget& w) {
    w.show();
    w.activateWindow();
    Check(QTest::qWaitForWindowActive(&w), "window became active");
    QApplication::processEvents();
}

// --- the statements of one scan cycle, as the program sends them ------------------

std::string LookupSerNr() {
    return "SELECT DeviceID From device_serialnumber WHERE serialnumber = ? ORDER BY "
           "device_serialnumber.CreationDate DESC;";
}
std::string EntriesOfDevice(long long dev) {
    return "SELECT Count(device_box.DevID) AS DevIDCount From device_box GROUP BY "
           "device_box.DevID HAVING (((device_box.DevID)=" +
           N(dev) + ")); ";
}
// The booking's checks of a scanned number in one statement: its device, how
// many records share the newest date, the device's box and box entries.
std::string BookingChecks() {
    return "SELECT s.DeviceID, (SELECT COUNT(*) FROM device_serialnumber n WHERE n.SerialNumber = "
           "s.SerialNumber AND n.CreationDate = s.CreationDate) AS SameDate, (SELECT "
           "device_box.BoxID FROM device_box WHERE device_box.DevID = s.DeviceID LIMIT 1) AS "
           "BoxID, (SELECT COUNT(*) FROM device_box WHERE device_box.DevID = s.DeviceID) AS "
           "BoxEntries FROM device_serialnumber s WHERE s.SerialNumber = ? ORDER BY s.CreationDate "
           "DESC LIMIT 1;";
}
// The insert that writes nothing when the device sits in a box.
std::string InsertFreeEntry(long long box, long long dev) {
    return "INSERT INTO device_box ( BoxID, DevID ) SELECT " + N(box) + " , " + N(dev) +
           " FROM DUAL WHERE NOT EXISTS (SELECT 1 FROM device_box WHERE device_box.DevID = " +
           N(dev) + ");";
}
// The range entry's lookup of `count` serial numbers at once.
std::string RangeLookup(std::size_t count) {
    std::string marks;
    for (std::size_t i = 0; i < count; ++i) {
        marks += i == 0 ? "?" : ", ?";
    }
    return "SELECT s.SerialNumber, s.DeviceID, (SELECT COUNT(*) FROM device_serialnumber n WHERE "
           "n.SerialNumber = s.SerialNumber AND n.CreationDate = s.CreationDate) AS SameDate, "
           "(SELECT COUNT(*) FROM device_box WHERE device_box.DevID = s.DeviceID) AS BoxEntries "
           "FROM device_serialnumber s WHERE s.SerialNumber IN (" +
           marks +
           ") AND s.CreationDate = (SELECT MAX(m.CreationDate) FROM device_serialnumber m WHERE "
           "m.SerialNumber = s.SerialNumber);";
}
std::string InsertEntries(long long box, const std::vector<long long>& devs) {
    std::string rows;
    for (long long dev : devs) {
        rows += (rows.empty() ? "( " : ", ( ") + N(box) + " , " + N(dev) + ")";
    }
    return "INSERT INTO device_box ( BoxID, DevID )VALUES " + rows + ";";
}
// What the program hands the box history right before each of its changes
// (the benchmark's database keeps it): the way, the serial number shown per
// device, and the station, its user and the program's version.
void HistoryNote(PlainOdbc& db, const std::string& way,
                 const std::vector<std::pair<long long, std::string>>& shown) {
    std::string sernrs = "{";
    for (const auto& [dev, serial] : shown) {
        sernrs += (sernrs.size() > 1 ? ",\"" : "\"") + N(dev) + "\":\"" + serial + "\"";
    }
    db.Query(
        "SELECT @pellix_way := ?, @pellix_sernrs := ?, @pellix_station := ?, "
        "@pellix_osuser := ?, @pellix_version := ?;",
        {way, sernrs + "}", "BENCH", "bench", "0"});
}
std::string InsertEntry(long long box, long long dev) {
    return "INSERT INTO device_box ( BoxID, DevID )VALUES ( " + N(box) + " , " + N(dev) + ");";
}
std::string BoxList(long long box) {
    return "SELECT device_serialnumber.SerialNumber, device_serialnumber.CreationDate, "
           "device_serialnumber.DeviceID From device_serialnumber INNER JOIN (SELECT "
           "device_box.DevID, device_box.BoxID, "
           "Max(device_serialnumber.CreationDate) As MaxvonCreationDate From device_box  INNER "
           "JOIN device_serialnumber  ON device_box.DevID = device_serialnumber.DeviceID Where "
           "device_box.BoxID = " +
           N(box) +
           " Group By device_box.DevID, device_box.BoxID) AS T1  ON "
           "device_serialnumber.CreationDate = T1.MaxvonCreationDate AND "
           "device_serialnumber.DeviceID = T1.DevID Where device_serialnumber.CreationDate = "
           "T1.MaxvonCreationDate AND device_serialnumber.DeviceID = T1.DevID;";
}
// The box editor follows a box through the changes the server notes for it:
// its numbering once, then after each booking the changes since, the box
// number and the newest rows of the devices they name, in one statement.
const std::string kMarker =
    "(SELECT pellix_schema.Version FROM pellix_schema WHERE pellix_schema.Item = 'change log')";
std::string VersionStatement(long long box) {
    const std::string row = " FROM box_version WHERE box_version.BoxID = " + N(box) + ")";
    return "SELECT " + kMarker + " AS Marker, (SELECT CAST(box_version.Epoch AS CHAR)" + row +
           " AS Epoch, (SELECT box_version.Version" + row + " AS Version;";
}
std::string ChangesStatement(long long box) {  // the version bound to both marks
    const std::string b = N(box);
    const std::string changed =
        " FROM box_change WHERE box_change.BoxID = " + b + " AND box_change.Version > ?";
    return "SELECT 0 AS Kind, box_version.Version, CAST(box_version.Epoch AS CHAR) AS Epoch, NULL "
           "AS DevID, NULL AS Delta, (SELECT box.BoxSNr FROM box WHERE box.BoxID = " +
           b + ") AS SerialNumber, " + kMarker + " AS Marker FROM (SELECT " + b +
           " AS BoxID) AS wanted LEFT JOIN box_version ON box_version.BoxID = wanted.BoxID UNION "
           "ALL SELECT 1, box_change.Version, NULL, box_change.DevID, box_change.Delta, NULL, "
           "NULL" +
           changed +
           " UNION ALL SELECT 2, NULL, NULL, device_serialnumber.DeviceID, NULL, "
           "device_serialnumber.SerialNumber, NULL FROM (SELECT device_box.DevID, "
           "Max(device_serialnumber.CreationDate) AS MaxvonCreationDate FROM (SELECT DISTINCT "
           "box_change.DevID" +
           changed +
           ") AS changed STRAIGHT_JOIN device_box ON device_box.DevID = changed.DevID AND "
           "device_box.BoxID = " +
           b +
           " STRAIGHT_JOIN device_serialnumber ON device_serialnumber.DeviceID = device_box.DevID "
           "GROUP BY device_box.DevID) AS T1 INNER JOIN device_serialnumber ON "
           "device_serialnumber.DeviceID = T1.DevID AND device_serialnumber.CreationDate = "
           "T1.MaxvonCreationDate;";
}

// The floor's side of it: the numbering read when the box is shown, the
// changes since after each booking.
class FloorBoxChanges {
  public:
    FloorBoxChanges(PlainOdbc& db, long long box) : m_db(db), m_box(box) {
        const PlainOdbc::Result r = db.Query(VersionStatement(box));
        m_version = r.rows > 0 ? Number(r.firstRow.at(2)) : 0;
    }
    void Follow() {
        const std::string after = N(m_version);
        const PlainOdbc::Result r = m_db.Query(ChangesStatement(m_box), {after, after});
        Check(r.rows > 0 && r.firstRow.at(0) == "0", "the box's numbering comes first");
        m_version = Number(r.firstRow.at(1));
    }

  private:
    static long long Number(const std::string& text) { return text.empty() ? 0 : std::stoll(text); }
    PlainOdbc& m_db;
    long long m_box;
    long long m_version = 0;
};

// --- scan cycle ---------------------------------------------------------------------

// The box --box names, and the cycles to time for its size.
const bench::KnownBox& ScanBox(const Options& o) {
    // Only boxes whose size layout.h fixes are accepted, because the benchmarks compare what they
    // find in the box with that size. The reference stays valid, as it points at a namespace
    // constant.
    for (const auto* b : {&bench::kBox100, &bench::kBox1000, &bench::kBox10000}) {
        if (b->boxID == o.box) {
            return *b;
        }
    }
    throw std::runtime_error("--box names a box of 100, 1000 or 10000 devices");
}
int ScanIterations(const Options& o, const bench::KnownBox& box) {
    return o.iterations > 0 ? o.iterations : (box.devices >= 10000 ? 40 : 100);
}

int ScanBench(const Options& o) {
    const bench::KnownBox& known = ScanBox(o);
    const int size = known.devices;
    const int iterations = ScanIterations(o, known);

    ui::ScopedScriptedDialogs dialogs;
    PlainOdbc own(PlainOdbc::Dsn::TestLogNew, PlainOdbc::Role::Own);
    std::unique_ptr<PlainOdbc> floor;
    std::unique_ptr<FloorBoxChanges> changes;
    if (!o.programOnly) {
        floor = std::make_unique<PlainOdbc>();
        changes = std::make_unique<FloorBoxChanges>(*floor, o.box);
    }
    DbClass::Instance();
    frmAddBox editor(nullptr);
    editor.SetBoxID(o.box);
    ShowActive(editor);
    Check(editor.lblCountVal->text() == QString::number(size), "box holds its devices");

    Samples pellix, base;
    // Per step of the program and per statement of the floor, for finding
    // where a cycle's time goes.
    std::map<std::string, Samples> parts;
    auto part = [&](const char* name, auto&& f) { parts[name].Add(TimeMs(f)); };
    auto programCycle = [&](int k) {
        const QString serial = bench::MainSerial(k);
        const double ms = Tally().Timed(Side::Program, [&] {
            part("program 1 typing", [&] { Type(serial); });
            part("program 2 Enter", [&] { Type(QString(), Qt::Key_Return); });
            part("program 3 painting", [&] { QApplication::processEvents(); });
        });
        Check(dialogs->messages.empty(),
              "the scan was booked without a message: " +
                  (dialogs->messages.empty() ? std::string() : S(dialogs->messages.front().text)));
        Check(editor.lblCountVal->text() == QString::number(size + 1), "count went up by one");
        own.Exec("DELETE FROM device_box WHERE DevID = " + N(k));
        return ms;
    };
    auto floorCycle = [&](int k) {
        const std::string serial = S(bench::MainSerial(k));
        const double ms = Tally().Timed(Side::Floor, [&] {
            long long dev = 0;
            part("floor 1 checks",
                 [&] { dev = std::stoll(floor->Query(BookingChecks(), {serial}).first); });
            part("floor 2 history note", [&] { HistoryNote(*floor, "Scan", {{dev, serial}}); });
            part("floor 3 insert", [&] { floor->Exec(InsertFreeEntry(o.box, dev)); });
            part("floor 4 changes of the box", [&] { changes->Follow(); });
        });
        own.Exec("DELETE FROM device_box WHERE DevID = " + N(k));
        return ms;
    };

    const int warmup = o.programOnly ? 0 : 3;
    SideBySide(
        warmup, iterations, floor != nullptr,
        [&](int i) { return programCycle(bench::ScanDevice(i)); },
        [&](int i) { return floorCycle(bench::ScanDevice(i)); }, pellix, base);
    editor.hide();
    for (const auto& [name, samples] : parts) {
        std::fprintf(stderr, "%s: median %.3f ms\n", name.c_str(), samples.Median());
    }
    Result("scan", size, pellix, floor ? &base : nullptr);
    return 0;
}

// --- the scan cycle's keys and repaint in stock Qt widgets -------------------------------

// What any Qt window that lists the box in a grid must do per scan, done the
// cheapest stock way and without a database: the box's serial numbers in a
// QStandardItemModel under a stock QTableView and delegate, at the editor's
// size and fonts. The serial number is typed into the new row, Enter commits
// it, an empty row is appended and made current, the count shown, the window
// repainted. Beside the program's scan cycle and its database floor it shows
// how much of a cycle the widgets alone take.
int StockGridBench(const Options& o) {
    const bench::KnownBox& known = ScanBox(o);
    const int iterations = ScanIterations(o, known);
    std::vector<std::string> serials;
    PlainOdbc(PlainOdbc::Dsn::TestLogNew, PlainOdbc::Role::Own).Query(BoxList(o.box), {}, &serials);
    Check(static_cast<int>(serials.size()) == known.devices, "box holds its devices");

    QDialog window;
    window.resize(ui::Px(4890), ui::Px(6795));
    window.setFont(ui::ClassicFont(8.25));
    QLabel count(&window);
    count.setGeometry(ui::TwipsRect(2280, 720, 2415, 255));
    count.setFont(ui::ClassicFont(12));
    QStandardItemModel model(0, 1);
    model.setHorizontalHeaderLabels({QStringLiteral("Seriennummer")});
    const auto appendRow = [&](const QString& text) {
        model.appendRow(new QStandardItem(text));
        model.setVerticalHeaderItem(model.rowCount() - 1, new QStandardItem(QString()));
    };
    for (const std::string& serial : serials) {
        appendRow(QString::fromStdString(serial));
    }
    appendRow(QString());
    QTableView view(&window);
    view.setModel(&model);
    view.setGeometry(ui::TwipsRect(360, 1800, 2295, 4335));
    view.setFont(ui::ClassicFont(8.25));
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::SingleSelection);
    view.setEditTriggers(QAbstractItemView::AnyKeyPressed);
    view.horizontalHeader()->setStretchLastSection(true);
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.verticalHeader()->setDefaultSectionSize(view.fontMetrics().height() + 4);
    view.verticalHeader()->setFixedWidth(view.fontMetrics().height() + 6);
    const auto newRowCurrent = [&] {
        const QModelIndex last = model.index(model.rowCount() - 1, 0);
        view.setCurrentIndex(last);
        view.scrollTo(last);
    };
    newRowCurrent();
    ShowActive(window);
    view.setFocus();
    QApplication::processEvents();

    Samples stock;
    for (int i = 0; i < 3 + iterations; ++i) {
        const QString serial = bench::MainSerial(bench::ScanDevice(i));
        const double ms = TimeMs([&] {
            Type(serial, Qt::Key_Return);
            // The stock editor commits and closes on a queued call after Enter.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
            appendRow(QString());
            newRowCurrent();
            count.setText(QString::number(model.rowCount() - 1));
            QApplication::processEvents();
        });
        Check(model.item(model.rowCount() - 2)->text() == serial,
              "the serial number was committed");
        if (i >= 3) {
            stock.Add(ms);
        }
        // As the program's benchmark takes the device out of the box again.
        model.removeRow(model.rowCount() - 2);
        newRowCurrent();
        QApplication::processEvents();
    }
    Result("stockgrid", known.devices, stock, nullptr);
    return 0;
}

// --- where a scan cycle's time goes ----------------------------------------------------

// The steps of one cycle through the program's own layers, one at a time.
int ProfileScan(const Options& o) {
    const int iterations = o.iterations > 0 ? o.iterations : 50;
    ui::ScopedScriptedDialogs dialogs;
    PlainOdbc own(PlainOdbc::Dsn::TestLogNew, PlainOdbc::Role::Own);
    DbClass& db = DbClass::Instance();
    PlainOdbc plain;
    ado::Connection kept;
    kept.CursorLocation = ado::adUseClient;
    kept.ConnectionString = DbClass::TestLogConnectionString();
    kept.Open();
    std::map<std::string, Samples> parts;
    auto part = [&](const char* name, auto&& f) { parts[name].Add(TimeMs(f)); };
    for (int i = 0; i < iterations; ++i) {
        const int k = bench::ScanDevice(i);
        const QString serial = bench::MainSerial(k);
        Long dev = 0;
        part("a lookup (DbClass)",
             [&] { dev = db.GetDevIdFromProdCodeOrSerNr(QString(), serial).ToLong(); });
        part("b box check (DbClass)", [&] { db.GetBoxIdWithDevID(dev); });
        part("c count + insert (DbClass)", [&] { db.InsertBoxIDWithDevID(dev, o.box); });
        part("d list connection open+close", [&] {
            ado::Connection con;
            con.CursorLocation = ado::adUseClient;
            con.ConnectionString =
                QStringLiteral("PROVIDER=MSDASQL;dsn=TestLogNew;uid=testlog;pwd=") +
                ado::QuoteConnectionValue(settings::Text(settings::kTestLogPassword)) +
                QStringLiteral(";database=testlog;");
            con.Open();
            con.Close();
        });
        part("e list reload (Recordset on an open connection)", [&] {
            ado::Recordset rs;
            rs.CursorLocation = ado::adUseClient;
            rs.Open(QString::fromStdString(BoxList(o.box)), kept, ado::adOpenStatic,
                    ado::adLockOptimistic, -1);
        });
        part("e0 list reload (plain ODBC, for comparison)", [&] { plain.Query(BoxList(o.box)); });
        part("f box number (DbClass)", [&] { db.GetBoxSNrWithBoxID(o.box); });
        part("g count of box (DbClass)", [&] { db.GetNumberOfDevIDswithBoxID(o.box); });
        own.Exec("DELETE FROM device_box WHERE DevID = " + N(k));
    }
    for (const auto& [name, samples] : parts) {
        std::fprintf(stderr, "%s: median %.3f ms\n", name.c_str(), samples.Median());
    }
    return 0;
}

// --- range entry --------------------------------------------------------------------

int RangeBench(const Options& o) {
    const int n = o.count;
    Check(n > 0 && n <= 5000, "--count is 1 to 5000");
    // Up to 1,000 numbers from the one run of numbers, more from the other.
    const int first = n > 1000 ? bench::kRange5000First : bench::kRange1000First;
    const int iterations = o.iterations > 0 ? o.iterations : (n >= 5000 ? 5 : 10);

    ui::ScopedScriptedDialogs dialogs;
    PlainOdbc own(PlainOdbc::Dsn::TestLogNew, PlainOdbc::Role::Own);
    own.Exec("INSERT INTO box (BoxID, BoxSNr) VALUES (" + N(bench::kRangeBox) + ", '" +
             S(bench::BoxSNr(bench::kRangeBox)) + "') ON DUPLICATE KEY UPDATE BoxSNr = BoxSNr");
    auto clean = [&] { own.Exec("DELETE FROM device_box WHERE BoxID = " + N(bench::kRangeBox)); };
    clean();
    std::unique_ptr<PlainOdbc> floor;
    if (!o.programOnly) {
        floor = std::make_unique<PlainOdbc>();
    }
    DbClass::Instance();
    frmAddBox editor(nullptr);
    editor.SetBoxID(bench::kRangeBox);
    ShowActive(editor);

    // The floor's link has shown the box once, as the editor's has.
    std::unique_ptr<FloorBoxChanges> changes;
    if (floor) {
        changes = std::make_unique<FloorBoxChanges>(*floor, bench::kRangeBox);
    }
    Samples pellix, base;
    auto program = [&] {
        dialogs->inputs = {bench::MainSerial(first), bench::MainSerial(first + n - 1)};
        const double ms = Tally().Timed(Side::Program, [&] {
            editor.cbtAddSequenz_Click();
            QApplication::processEvents();
        });
        Check(dialogs->messages.empty(),
              "the range was booked without a message: " +
                  (dialogs->messages.empty() ? std::string() : S(dialogs->messages.front().text)));
        Check(editor.lblCountVal->text() == QString::number(n), "every number booked");
        clean();
        return ms;
    };
    auto floorRun = [&] {
        // As the program books: the first number on its own in a transaction,
        // the others in batches that double up to 1,000, each looked up in one
        // statement and booked in one more (device k carries number k); then
        // the box's changes.
        const double ms = Tally().Timed(Side::Floor, [&] {
            floor->Begin();
            const long long dev =
                std::stoll(floor->Query(LookupSerNr(), {S(bench::MainSerial(first))}).first);
            floor->Query(EntriesOfDevice(dev));
            HistoryNote(*floor, "Von - Bis", {{dev, S(bench::MainSerial(first))}});
            floor->Exec(InsertEntry(bench::kRangeBox, dev));
            floor->Commit();
            std::size_t batch = 1;
            for (int k = first + 1; k < first + n;) {
                batch = std::min<std::size_t>(batch * 2, 1000);
                std::vector<std::string> serials;
                std::vector<long long> devs;
                std::vector<std::pair<long long, std::string>> shown;
                for (; k < first + n && serials.size() < batch; ++k) {
                    serials.push_back(S(bench::MainSerial(k)));
                    devs.push_back(k);
                    shown.emplace_back(k, serials.back());
                }
                Check(floor->Query(RangeLookup(serials.size()), serials).rows ==
                          static_cast<long>(serials.size()),
                      "floor finds every number of a batch");
                HistoryNote(*floor, "Von - Bis", shown);
                floor->Exec(InsertEntries(bench::kRangeBox, devs));
            }
            // The box shown afresh.
            changes->Follow();
        });
        clean();
        return ms;
    };
    // A range is long enough to warm up by itself; a round of its own
    // would double the benchmark's time over a slow link.
    SideBySide(
        0, iterations, floor != nullptr, [&](int) { return program(); },
        [&](int) { return floorRun(); }, pellix, base);
    editor.hide();
    Result("range", n, pellix, floor ? &base : nullptr);
    return 0;
}

// --- box list -----------------------------------------------------------------------

int BoxListBench(const Options& o) {
    const int iterations = o.iterations > 0 ? o.iterations : 30;
    const int boxes = bench::kReportBoxes;
    const int expected = boxes * bench::kReportBoxSize;

    ui::ScopedScriptedDialogs dialogs;
    std::unique_ptr<PlainOdbc> floor;
    if (!o.programOnly) {
        floor = std::make_unique<PlainOdbc>();
    }
    DbClass::Instance();
    frmBoxList window(nullptr);

    // The floor: the window's own statement with the same 50 bound box numbers.
    QStringList numbers;
    for (int b = 0; b < boxes; ++b) {
        numbers << bench::BoxSNr(bench::kReportFirstBox + b);
    }
    ado::Params listParams;
    const std::string floorSql = S(boxlist::SerNrListQuery(numbers, listParams));
    std::vector<std::string> params;
    for (const auto& p : listParams) {
        params.push_back(S(p.ToText()));
    }

    Samples pellix, base;
    auto program = [&] {
        // Every showing starts with an empty choice; the first 49 boxes go in
        // untimed, the 50th is scanned and its Enter rebuilds the list of all 50.
        window.hide();
        ShowActive(window);
        ado::Recordset& list = window.adoPrimaryRS();
        for (int b = 0; b < boxes - 1; ++b) {
            list.Fields(QStringLiteral("BoxID"))
                .SetValue(ado::Variant(bench::BoxSNr(bench::kReportFirstBox + b)));
            list.Update();
            list.AddNew();
        }
        window.grdDataGrid->setFocus();
        const QString last = bench::BoxSNr(bench::kReportFirstBox + boxes - 1);
        const double ms = Tally().Timed(Side::Program, [&] {
            Type(last, Qt::Key_Return);
            QApplication::processEvents();
        });
        Check(dialogs->messages.empty(), "the boxes were listed without a message");
        Check(window.adoSerNrRS().RecordCount() == expected,
              "the list holds every device of the 50 boxes (" +
                  N(window.adoSerNrRS().RecordCount()) + ")");
        return ms;
    };
    auto floorRun = [&] {
        long rows = 0;
        const double ms =
            Tally().Timed(Side::Floor, [&] { rows = floor->Query(floorSql, params).rows; });
        Check(rows == expected, "floor query gives every device");
        return ms;
    };
    const int warmup = o.programOnly ? 0 : 2;
    SideBySide(
        warmup, iterations, floor != nullptr, [&](int) { return program(); },
        [&](int) { return floorRun(); }, pellix, base);
    window.hide();
    Result("boxlist", boxes, pellix, floor ? &base : nullptr);
    return 0;
}

// --- the history window -----------------------------------------------------------------

// The statements of a lookup in "Verlauf", as the program sends them.
const std::string kHistorySelect =
    "SELECT DATE_FORMAT(box_history.CreationDate, '%d.%m.%Y %H:%i:%s') AS Zeit, "
    "box_history.Action AS Aktion, box.BoxSNr AS Kiste, box_history.SerialNumber AS "
    "Seriennummer, box_history.Station AS Platz, COALESCE(box_history.OsUser, "
    "box_history.DbUser) AS Benutzer, box_history.Way AS Art "
    "FROM box_history LEFT JOIN box ON box.BoxID = box_history.BoxID ";
std::string CurrentBoxesOfSerNr() {
    return "SELECT box.BoxSNr FROM device_serialnumber LEFT JOIN device_box ON "
           "device_box.DevID = device_serialnumber.DeviceID LEFT JOIN box ON box.BoxID = "
           "device_box.BoxID WHERE device_serialnumber.SerialNumber = ? ORDER BY box.BoxSNr;";
}
std::string HistoryOfSerNr() {
    return kHistorySelect +
           "WHERE box_history.DevID IN (SELECT device_serialnumber.DeviceID FROM "
           "device_serialnumber WHERE device_serialnumber.SerialNumber = ?) ORDER BY "
           "box_history.ID DESC;";
}
std::string BoxOfBoxSNr() {
    return "SELECT box.BoxID From box WHERE (((box.BoxSNr)=?));";
}
std::string HistoryOfBox(long long box) {
    return kHistorySelect + "WHERE box_history.BoxID = " + N(box) +
           " ORDER BY box_history.ID DESC;";
}

// A worker scans a serial number (of devices spread over the database) or a
// box number (of the boxes 54..5,000 that bench/gen's history moves devices
// through) into the window's entry and presses Enter: the rows are listed.
int HistoryBench(const Options& o) {
    const bool byBox = o.by == "box";
    Check(byBox || o.by == "serial", "--by names serial or box");
    const int iterations = o.iterations > 0 ? o.iterations : 30;
    ui::ScopedScriptedDialogs dialogs;
    std::unique_ptr<PlainOdbc> floor;
    if (!o.programOnly) {
        floor = std::make_unique<PlainOdbc>();
    }
    DbClass::Instance();
    frmHistory window(nullptr);
    ShowActive(window);
    Check(window.txtNumber->hasFocus(), "the entry has the focus");

    auto device = [](int i) { return 1 + (i * 7919) % bench::kDevices; };
    auto box = [](int i) { return bench::kHistoryFirstBox + (i * 13) % bench::kHistoryBoxes; };
    std::map<int, long> shown;  // round -> rows the program listed
    Samples pellix, base;
    auto program = [&](int i) {
        const QString number = byBox ? bench::BoxSNr(box(i)) : bench::MainSerial(device(i));
        const double ms = Tally().Timed(Side::Program, [&] {
            Type(number, Qt::Key_Return);
            QApplication::processEvents();
        });
        Check(dialogs->messages.empty(),
              "the rows were listed without a message: " +
                  (dialogs->messages.empty() ? std::string() : S(dialogs->messages.front().text)));
        shown[i] = window.adoHistoryRS().RecordCount();
        Check(shown[i] > 0, "the window lists rows");
        return ms;
    };
    auto floorRun = [&](int i) {
        long rows = 0;
        const double ms = Tally().Timed(Side::Floor, [&] {
            if (byBox) {
                const std::string id =
                    floor->Query(BoxOfBoxSNr(), {S(bench::BoxSNr(box(i)))}).first;
                rows = floor->Query(HistoryOfBox(std::stoll(id))).rows;
            } else {
                const std::string serial = S(bench::MainSerial(device(i)));
                floor->Query(CurrentBoxesOfSerNr(), {serial});
                rows = floor->Query(HistoryOfSerNr(), {serial}).rows;
            }
        });
        Check(rows > 0, "the floor finds rows");
        return ms;
    };
    const int warmup = o.programOnly ? 0 : 3;
    SideBySide(warmup, iterations, floor != nullptr, program, floorRun, pellix, base);
    long most = 0;
    for (const auto& [round, rows] : shown) {
        most = std::max(most, rows);
    }
    std::fprintf(stderr, "program rows listed: up to %ld\n", most);
    window.hide();
    Result(byBox ? "history_box" : "history_serial", most, pellix, floor ? &base : nullptr);
    return 0;
}

// --- standard package report ------------------------------------------------------------

// Saves the preview's report as PDF through its own command, then closes it.
class PreviewCloser : public QObject {
  public:
    // Installed on the application, so it sees the events of other objects too and picks out a
    // report preview being shown. It returns false throughout, so the event still reaches its
    // target.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* preview = qobject_cast<report::ReportPreview*>(watched)) {
                // Waits until the event loop runs again, so that showing is finished before the
                // report is saved and closed. With the preview as context the call is dropped if
                // the preview is gone by then.
                QTimer::singleShot(0, preview, [this, preview] {
                    pages = preview->PageCount();
                    pdfMs = TimeMs([&] { saved = preview->SaveAsPdf(); });
                    preview->reject();
                });
            }
        }
        return false;
    }
    int pages = 0;
    bool saved = false;
    double pdfMs = 0;  // writing the PDF from the finished document
};

int ReportBench(const Options& o) {
    const int iterations = o.iterations > 0 ? o.iterations : 10;
    const int boxes = bench::kReportBoxes;
    ui::ScopedScriptedDialogs dialogs;
    std::unique_ptr<PlainOdbc> floor, floorErp;
    if (!o.programOnly) {
        floor = std::make_unique<PlainOdbc>();
        floorErp = std::make_unique<PlainOdbc>(PlainOdbc::Dsn::SageCL_Quadrel);
    }
    DbClass::Instance();
    const QString pdf = QDir::temp().filePath(QStringLiteral("pellix-bench-report.pdf"));

    // The box list as the window holds it: one field BoxID, 50 box numbers.
    ado::Recordset list;
    list.AppendField(QStringLiteral("BoxID"), ado::adVariant);
    list.CursorLocation = ado::adUseClient;
    list.LockType = ado::adLockOptimistic;
    list.Open();
    QStringList numbers;
    for (int b = 0; b < boxes; ++b) {
        numbers << bench::BoxSNr(bench::kReportFirstBox + b);
        list.AddNew();
        list.Fields(QStringLiteral("BoxID")).SetValue(ado::Variant(numbers.back()));
        list.Update();
    }

    // The floor: the shaped query's two statements, the order and serial-number
    // queries, and the temporary table with one insert per serial number.
    ado::Params shapeParams;
    const auto shape = ado::ParseShape(boxlist::ShapedBoxQuery(numbers, shapeParams));
    Check(shape.has_value(), "the shaped box query parses");
    const int parentMarks = ado::CountParameterMarks(shape->parentSql);
    std::vector<std::string> parentParams, childParams, boxParams;
    for (std::size_t i = 0; i < shapeParams.size(); ++i) {
        (static_cast<int>(i) < parentMarks ? parentParams : childParams)
            .push_back(S(shapeParams[i].ToText()));
    }
    ado::Params conditionParams;
    const QString condition = boxlist::BoxCondition(numbers, conditionParams);
    for (const auto& p : conditionParams) {
        boxParams.push_back(S(p.ToText()));
    }
    const std::string ordersSql = S(QString::fromLatin1(boxlist::kReportOrderQuery).arg(condition));
    const std::string serNrSql = S(boxlist::ReportSerNrQuery(condition));
    std::vector<std::string> serNrs;

    Samples pellix, base;
    std::map<std::string, Samples> parts;
    PreviewCloser closer;
    qApp->installEventFilter(&closer);
    auto program = [&] {
        QFile::remove(pdf);
        dialogs->inputs = {QStringLiteral("PCB-4711")};
        dialogs->fileNames = {pdf};
        closer.pages = 0;
        closer.saved = false;
        const double ms =
            Tally().Timed(Side::Program, [&] { boxlist::SerNrReportStandart(list, nullptr); });
        parts["program 1 queries, arrangement and layout"].Add(ms - closer.pdfMs);
        parts["program 2 PDF"].Add(closer.pdfMs);
        Check(dialogs->messages.empty(),
              "the report ran without a message: " +
                  (dialogs->messages.empty() ? std::string() : S(dialogs->messages.front().text)));
        Check(closer.saved && QFileInfo(pdf).size() > 0, "the PDF was written");
        Check(closer.pages >= boxes, "one page or more per box (" + N(closer.pages) + ")");
        return ms;
    };
    auto part = [&](const char* name, auto&& f) { parts[name].Add(TimeMs(f)); };
    auto floorRun = [&] {
        return Tally().Timed(Side::Floor, [&] {
            part("floor 1 shaped box query (2 statements)", [&] {
                floor->Query(S(shape->parentSql), parentParams);
                floor->Query(S(shape->childSql), childParams);
            });
            part("floor 2 production orders", [&] { floor->Query(ordersSql, boxParams); });
            part("floor 3 serial numbers", [&] {
                serNrs.clear();
                floor->Query(serNrSql, boxParams, &serNrs);
            });
            part("floor 4 temporary table, one insert per serial number in arrays of 1000", [&] {
                floorErp->Exec(boxlist::kReportDropTemp);
                floorErp->Exec(boxlist::kReportCreateTemp);
                floorErp->ExecEach(boxlist::kReportInsertTemp, serNrs, 1000);
            });
            part("floor 5 article query and drop", [&] {
                floorErp->Query(boxlist::kReportArticleQuery);
                floorErp->Exec(boxlist::kReportDropTemp);
            });
        });
    };
    const int warmup = o.programOnly ? 0 : 1;
    SideBySide(
        warmup, iterations, floor != nullptr, [&](int) { return program(); },
        [&](int) { return floorRun(); }, pellix, base);
    qApp->removeEventFilter(&closer);
    QFile::remove(pdf);
    for (const auto& [name, samples] : parts) {
        std::fprintf(stderr, "%s: median %.3f ms\n", name.c_str(), samples.Median());
    }
    Result("report", boxes, pellix, floor ? &base : nullptr);
    return 0;
}

// --- every other DbClass method, the box list's files and reports, once each ------------

// Keys the benchmark data never uses: whatever Exercise() writes lies above them
// and is removed afterwards.
void RemoveExerciseRows(PlainOdbc& own) {
    const std::string devices = N(bench::kDevices), boxes = N(bench::kRangeBox);
    for (const std::string& sql : {
             "DELETE FROM device_box WHERE DevID > " + devices + " OR BoxID > " + boxes,
             "DELETE FROM device_serialnumber WHERE DeviceID > " + devices,
             "DELETE FROM device_productioncode WHERE DeviceID > " + devices,
             "DELETE FROM device_productionordernumber WHERE DeviceID > " + devices,
             "DELETE FROM device_productcode WHERE DevID > " + devices,
             "DELETE FROM device_assembly WHERE ID > " + N(bench::kAssemblyRows),
             "DELETE FROM device WHERE ID > " + devices,
             "DELETE FROM box_info WHERE Box_ID > " + boxes,
             "DELETE FROM box WHERE BoxID > " + boxes,
         }) {
        own.Exec(sql);
    }
}

int Exercise() {
    // Lookups of devices outside the assembly tree hand the server an
    // incomplete statement, which it refuses; that is the program's own way.
    auto Try = [](auto&& f) {
        try {
            f();
        } catch (const ado::Error&) {
        }
    };
    QTemporaryDir files;
    Check(files.isValid(), "a directory for the files");
    // The KHK file goes below the ERP share's mount point: a settings file of
    // the benchmark's own names one in `files`.
    const QString config = files.filePath(QStringLiteral("pellix.ini"));
    Check(QFile::copy(qEnvironmentVariable("PELLIX_CONFIG"), config), "settings copied");
    QFile::setPermissions(config, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    {
        QSettings ini(config, QSettings::IniFormat);
        ini.setValue(QString::fromLatin1(settings::kErpShareMount), files.filePath("share"));
    }
    Check(QDir().mkpath(files.filePath(QStringLiteral("share/SNC/DAT"))), "KHK folder made");
    qputenv("PELLIX_CONFIG", config.toUtf8());

    ui::ScopedScriptedDialogs dialogs;
    PlainOdbc own(PlainOdbc::Dsn::TestLogNew, PlainOdbc::Role::Own);
    RemoveExerciseRows(own);
    DbClass& db = DbClass::Instance();
    const int boxed = bench::kBox1000.firstDevice + 5;
    const int unboxed = bench::ScanDevice(3);
    const int root = bench::kAssemblyFirstDevice;  // assembly 1, holding 2..5
    const int child = bench::kAssemblyFirstDevice + 2;
    for (int dev : {boxed, unboxed, root, child}) {
        Try([&] { db.IsDeviceTested(dev); });
        Try([&] { db.GetBoxIdWithDevID(dev); });
        Try([&] { db.GetBoxSNrWithDevID(dev); });
        Try([&] { db.GetNumberOfDevIDsInBoxDeviceTable(dev); });
        Try([&] { db.GetSerNrFromDeviceID(dev); });
        Try([&] { db.GetPaNrWithDevId(dev); });
        Try([&] { db.GetProdCodeWithDevID(ado::Variant(dev)); });
        Try([&] { db.GetProdCodeXWithDevId(ado::Variant(dev), ado::Variant(1)); });
        Try([&] { db.GetNumberOfProdctionCodesFromDevID(dev); });
        Try([&] { db.GetNumberOfSerialsFromDevID(dev); });
        Try([&] { db.GetArtNrFromDevID(ado::Variant(dev)); });
        Try([&] {
            ado::Variant suffix;
            db.GetArtNrFromDevID(ado::Variant(dev), suffix);
        });
        Try([&] { db.GetAssemblyfromDevID(dev); });
        Try([&] { db.GetMasterProdOrderFromDeviceID(dev); });
        Try([&] { db.GetOKFlagInAssembly(dev); });
        Try([&] { db.GetNrOfProdCodesOfAssembly(dev); });
        Try([&] {
            ado::Recordset parts;
            db.GetSubAssemblysRsFromDeviceID(dev, parts);
        });
    }
    for (Long assNr : {Long(1), Long(3)}) {
        Try([&] { db.GetPrevAssembly(assNr); });
        Try([&] { db.GetNextAssembly(assNr); });
        Try([&] { db.GetDevIdFromAssNr(assNr); });
        Try([&] {
            Long start = assNr;
            db.FindRootAssembly(start);
        });
    }
    const QString prodCode = QStringLiteral("P") + QString::number(10000000 + unboxed);
    Try([&] { db.GetDevIdFromProdCodeOrSerNr(prodCode, QString()); });
    Try([&] { db.GetDevIdFromProdCodeOrSerNr(QString(), bench::MainSerial(unboxed)); });
    Try([&] { db.CheckProdCode(ado::Variant(prodCode)); });
    Try([&] { db.CheckSerNr(bench::MainSerial(unboxed)); });
    Try([&] { db.GetBoxIDWithBoxSNr(bench::BoxSNr(bench::kBox100.boxID)); });
    Try([&] { db.GetBoxTypeIDWithBoxID(bench::kBox100.boxID); });
    Try([&] { db.GetBoxArtNrWithBoxID(bench::kBox100.boxID); });
    Try([&] { db.GetBoxSNrWithBoxID(bench::kBox100.boxID); });
    Try([&] { db.GetNumberOfDevIDswithBoxID(bench::kBox100.boxID); });
    Try([&] { db.GetArtNrFromPaNrKHK(QStringLiteral("FA100001")); });
    Try([&] { db.GetProdDescriptionFromArtNrKHK(QStringLiteral("100001")); });
    Try([&] { db.GetTestReqiredFromBillOfMat(QStringLiteral("100001")); });
    Try([&] { db.GetSerNrCountFromBillOfMat(QStringLiteral("100001")); });
    Try([&] { db.GetProdCodeCountFromBillOfMat(QStringLiteral("100001")); });
    // Removing a device from a box it is not in changes nothing.
    Try([&] { db.DeleteBoxIDWithDevID(bench::kBox100.boxID, unboxed); });

    // The writes, on devices, boxes and assemblies of their own (removed below).
    std::vector<Long> devices, assemblies;
    for (int i = 0; i < 7; ++i) {
        Try([&] { devices.push_back(db.CreateDevice().ToLong()); });
    }
    Check(devices.size() == 7, "devices created");
    const Long dev = devices[0];
    QString serial = QStringLiteral("BENCH-EX-1"), code = QStringLiteral("PBENCH-EX-1"),
            order = QStringLiteral("FA100001"), article = QStringLiteral("100001");
    Try([&] { db.InsertSerNrWithDevID(serial, dev); });
    Try([&] { db.RegisterDevice(QStringLiteral("BENCH-EX-2")); });
    Try([&] { db.InsertProdCodeWithDevID(code, dev); });
    Try([&] { db.InsertPaNrWithDevID(order, dev); });
    Try([&] { db.InsertArtNrWithDevID(article, dev, ado::Variant(QStringLiteral("A"))); });
    Try([&] { db.UpdateArtNrWithDevID(article, dev, ado::Variant(QStringLiteral("B"))); });
    Long box = 0;
    Try([&] { box = db.CreateBox(); });
    Try([&] { db.InsertBoxIDWithDevID(dev, box); });
    Try([&] { db.DeleteBoxIDWithDevID(box, dev); });
    // The last device stays outside the tree: it replaces one inside.
    for (std::size_t i = 0; i + 1 < devices.size(); ++i) {
        Try([&] { assemblies.push_back(db.CreateAssNrFromDivID(devices[i], 100001).ToLong()); });
    }
    Check(assemblies.size() + 1 == devices.size(), "assemblies created");
    Try([&] { db.AddChildToParentAssembly(assemblies[1], assemblies[0]); });
    Try([&] {
        db.AddNewDeviceBetweenChildAndParentAssembly(assemblies[2], assemblies[1], assemblies[0]);
    });
    Try([&] { db.AddParentToAllChildrenAssemblys(assemblies[0], assemblies[3]); });
    Try([&] { db.AddBrotherToAllBrotherAssemblys(devices[4], assemblies[1]); });
    Try([&] { db.SetOKFlagInAssembly(devices[1], true); });
    Try([&] { db.UpdateDevIDinAssembly(devices[2], devices[6], 100002); });
    Try([&] { db.DeleteAssemblyWithDevID(assemblies[3]); });
    // A transaction of its own, and one given up.
    Try([&] {
        db.Begin();
        db.SetOKFlagInAssembly(devices[1], false);
        db.Commit();
    });
    Try([&] {
        db.Begin();
        db.SetOKFlagInAssembly(devices[1], true);
        db.Rollback();
    });

    // The box list window: three boxes, then its two files and two reports.
    {
        frmBoxList window(nullptr);
        ShowActive(window);
        ado::Recordset& list = window.adoPrimaryRS();
        for (int b = 0; b < 2; ++b) {
            list.Fields(QStringLiteral("BoxID"))
                .SetValue(ado::Variant(bench::BoxSNr(bench::kReportFirstBox + b)));
            list.Update();
            list.AddNew();
        }
        window.grdDataGrid->setFocus();
        Type(bench::BoxSNr(bench::kReportFirstBox + 2), Qt::Key_Return);
        QApplication::processEvents();
        Check(window.adoSerNrRS().RecordCount() == 3 * bench::kReportBoxSize,
              "the box list holds three boxes");
        PreviewCloser closer;
        qApp->installEventFilter(&closer);
        const QString pdf = files.filePath(QStringLiteral("report.pdf"));
        dialogs->fileNames = {files.filePath(QStringLiteral("list.csv")), pdf, pdf};
        dialogs->inputs = {QStringLiteral("PCB-4711"), QStringLiteral("KD-4711")};
        for (QPushButton* button : {window.cbtMkKHKFile, window.cbtMkCVSFile,
                                    window.cbtSerNrReportStandart, window.cbtSerNrReportKelvo}) {
            QTest::mouseClick(button, Qt::LeftButton);
            QApplication::processEvents();
        }
        qApp->removeEventFilter(&closer);
        Check(QFileInfo(files.filePath(QStringLiteral("list.csv"))).size() > 0, "CSV written");
        Check(QFileInfo(pdf).size() > 0, "reports written");
        window.hide();
    }

    // The serial-number search as the main window runs it.
    dialogs->inputs = {bench::MainSerial(boxed)};
    SearchSerialNumber();
    RemoveExerciseRows(own);
    for (const auto& m : dialogs->messages) {
        std::fprintf(stderr, "message: %s\n", S(m.text).c_str());
    }
    std::printf(
        "RESULT {\"bench\": \"exercise\", \"param\": 0, \"pellix\": {\"median\": 0, "
        "\"p99\": 0, \"n\": 0}}\n");
    return 0;
}

// --- plot -----------------------------------------------------------------------------

// Scan-cycle median against box size, program (solid) and floor (dashed), one
// colour per link delay, on logarithmic box sizes.
int Plot(const Options& o) {
    struct Point {
        double delay, size, pellix, floor;
    };
    std::map<double, std::vector<Point>> byDelay;
    for (const std::string& p : o.points) {
        Point pt{};
        if (std::sscanf(p.c_str(), "%lf:%lf:%lf:%lf", &pt.delay, &pt.size, &pt.pellix, &pt.floor) ==
            4) {
            byDelay[pt.delay].push_back(pt);
        }
    }
    Check(!byDelay.empty() && !o.out.empty(),
          "plot needs --out and delay:size:pellix:floor points");
    const int W = 900, H = 600, left = 90, right = 30, top = 60, bottom = 80;
    QImage img(W, H, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("Liberation Sans"), 11);
    p.setFont(font);
    double maxMs = 1;
    for (const auto& [delay, pts] : byDelay) {
        for (const auto& pt : pts) {
            maxMs = std::max({maxMs, pt.pellix, pt.floor});
        }
    }
    maxMs = std::ceil(maxMs * 1.15);
    const double minLog = std::log10(50.0), maxLog = std::log10(20000.0);
    auto X = [&](double size) {
        return left + (std::log10(size) - minLog) / (maxLog - minLog) * (W - left - right);
    };
    auto Y = [&](double ms) { return H - bottom - ms / maxMs * (H - top - bottom); };
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(left, H - bottom, W - right, H - bottom);
    p.drawLine(left, top, left, H - bottom);
    for (double s : {100.0, 1000.0, 10000.0}) {
        p.drawLine(QPointF(X(s), H - bottom), QPointF(X(s), H - bottom + 6));
        p.drawText(QRectF(X(s) - 40, H - bottom + 8, 80, 20), Qt::AlignCenter,
                   QString::number(s, 'f', 0));
    }
    for (int i = 0; i <= 5; ++i) {
        const double ms = maxMs * i / 5;
        p.setPen(QPen(QColor(220, 220, 220), 1));
        p.drawLine(QPointF(left, Y(ms)), QPointF(W - right, Y(ms)));
        p.setPen(Qt::black);
        p.drawText(QRectF(0, Y(ms) - 10, left - 8, 20), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(ms, 'f', 1));
    }
    p.drawText(QRectF(left, H - 40, W - left - right, 20), Qt::AlignCenter,
               QStringLiteral("devices in the box (log scale)"));
    p.save();
    p.translate(22, (top + H - bottom) / 2.0);
    p.rotate(-90);
    p.drawText(QRectF(-150, -12, 300, 24), Qt::AlignCenter,
               QStringLiteral("median scan cycle, ms"));
    p.restore();
    QFont bold = font;
    bold.setPointSize(13);
    bold.setBold(true);
    p.setFont(bold);
    p.drawText(QRectF(0, 15, W, 30), Qt::AlignCenter,
               QString::fromStdString(o.title.empty() ? "Scan cycle against box size" : o.title));
    p.setFont(font);
    const QColor colours[] = {QColor(200, 60, 40), QColor(40, 90, 190), QColor(30, 140, 60),
                              QColor(140, 60, 170)};
    int legendRow = 0;
    auto series = [&](const std::vector<Point>& pts, auto value, QColor color, bool dashed,
                      const QString& name, bool labels) {
        QPainterPath path;
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const QPointF q(X(pts[i].size), Y(value(pts[i])));
            i == 0 ? path.moveTo(q) : path.lineTo(q);
        }
        QPen pen(color, 2.5);
        if (dashed) {
            pen.setStyle(Qt::DashLine);
        }
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        p.setBrush(color);
        for (const auto& pt : pts) {
            const QPointF q(X(pt.size), Y(value(pt)));
            p.setPen(QPen(color, 1));
            p.drawEllipse(q, 3.5, 3.5);
            if (labels) {
                p.setPen(color.darker());
                p.drawText(q + QPointF(8, -8), QString::number(value(pt), 'f', 1));
            }
        }
        const double ly = top + 10 + legendRow++ * 20;
        p.setPen(pen);
        p.drawLine(QPointF(left + 20, ly), QPointF(left + 50, ly));
        p.setPen(Qt::black);
        p.drawText(QPointF(left + 58, ly + 5), name);
    };
    int c = 0;
    for (const auto& [delay, pts] : byDelay) {
        const QColor colour = colours[c++ % 4];
        const QString link = QString::number(delay) + QStringLiteral(" ms link");
        series(
            pts, [](const Point& pt) { return pt.pellix; }, colour, false,
            QStringLiteral("Pellix, ") + link, true);
        series(
            pts, [](const Point& pt) { return pt.floor; }, colour, true,
            QStringLiteral("floor, ") + link, false);
    }
    p.end();
    Check(img.save(QString::fromStdString(o.out)), "PNG written");
    return 0;
}

}  // namespace

// --- over a TCP link --------------------------------------------------------------

// Every data source over TCP to the bench server's port (tcp-port beside its
// odbc.ini), in an odbc.ini of their own in `dir`: the program's through one
// proxy, the floor's through another, both holding each piece `delayMs` per
// direction; the housekeeping's straight to the port. Before any connection:
// the driver reads the data sources when it connects.
void OverLink(double delayMs, const QTemporaryDir& dir) {
    const QString serverIni = qEnvironmentVariable("ODBCINI");
    QFile portFile(QFileInfo(serverIni).dir().filePath(QStringLiteral("tcp-port")));
    Check(portFile.open(QIODevice::ReadOnly),
          "the bench server listens on TCP (" + S(portFile.fileName()) + ")");
    const int port = portFile.readAll().trimmed().toInt();
    Check(port > 0, "tcp-port names a port");
    BenchLink& link = Link();
    const auto delay = std::chrono::microseconds(std::llround(delayMs * 1000));
    for (auto* proxy : {&link.program, &link.floor}) {
        *proxy = std::make_unique<LinkProxy>(port);
        (*proxy)->Delay(delay);
    }
    const QSettings server(serverIni, QSettings::IniFormat);
    QFile ini(dir.filePath(QStringLiteral("odbc.ini")));
    Check(ini.open(QIODevice::WriteOnly), "odbc.ini of the link written");
    const QString testlog = QStringLiteral("TestLogNew"), erp = QStringLiteral("SageCL_Quadrel");
    const struct {
        QString name, like;
        int port;
    } sources[] = {
        {testlog, testlog, link.program->Port()},
        {erp, erp, link.program->Port()},
        {QString::fromLatin1(bench::kFloorTestLogDsn), testlog, link.floor->Port()},
        {QString::fromLatin1(bench::kFloorErpDsn), erp, link.floor->Port()},
        {QString::fromLatin1(bench::kOwnTestLogDsn), testlog, port},
    };
    for (const auto& source : sources) {
        ini.write(
            QStringLiteral("[%1]\nDriver=%2\nSERVER=127.0.0.1\nPORT=%3\nDATABASE=%4\n"
                           "CHARSET=utf8mb4\n\n")
                .arg(source.name, server.value(source.like + QStringLiteral("/Driver")).toString())
                .arg(source.port)
                .arg(server.value(source.like + QStringLiteral("/DATABASE")).toString())
                .toUtf8());
    }
    ini.close();
    qputenv("ODBCINI", ini.fileName().toUtf8());
}

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pellix"));
    try {
        const Options o = Parse(argc, argv);
        // Outlives every connection of the benchmark (DbClass's too: it is
        // closed with the program, after main).
        static QTemporaryDir linkDir;
        if (o.mode != "plot") {
            Check(linkDir.isValid(), "a private directory for the link's odbc.ini");
            OverLink(o.linkDelay, linkDir);
        }
        if (o.mode == "scan") {
            return ScanBench(o);
        }
        if (o.mode == "stockgrid") {
            return StockGridBench(o);
        }
        if (o.mode == "range") {
            return RangeBench(o);
        }
        if (o.mode == "boxlist") {
            return BoxListBench(o);
        }
        if (o.mode == "report") {
            return ReportBench(o);
        }
        if (o.mode == "history") {
            return HistoryBench(o);
        }
        if (o.mode == "profile") {
            return ProfileScan(o);
        }
        if (o.mode == "exercise") {
            return Exercise();
        }
        if (o.mode == "plot") {
            return Plot(o);
        }
        throw std::runtime_error("unknown benchmark " + o.mode);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pellix_bench: %s\n", e.what());
        return 1;
    }
}
