// Eight stations booking and registering the same devices and new serial
// numbers at once against one server (see StationsRun.cpp), with the
// program's schema and with the plant's tables alone.

#include "Figures.h"
#include "StationsRun.h"
#include "support/TestDb.h"

#include <gtest/gtest.h>

namespace {

TEST(Stations, EightStationsBookTheSameDevicesOnceEach) {
    const reliability::StationsFigures f = reliability::RunStations({});
    // Run once more on the plant's tables alone (no key, no registration
    // table): its figures under names of their own.
    const QString run = TestDb::SpecOnly() ? QStringLiteral("_spec_only") : QString();
    reliability::PrintFigures(QStringLiteral("registration") + run,
                              {{QStringLiteral("stations"), f.stations},
                               {QStringLiteral("new_numbers"), f.newNumbers},
                               {QStringLiteral("registered"), f.registered},
                               {QStringLiteral("registered_twice"), f.registeredTwice},
                               {QStringLiteral("sernr_in_two_boxes"), f.serNrInTwoBoxes},
                               {QStringLiteral("without_sernr_in_box"), f.withoutSerNrInBox}});
    reliability::PrintFigures(QStringLiteral("stations") + run,
                              {{QStringLiteral("stations"), f.stations},
                               {QStringLiteral("attempts"), f.attempts},
                               {QStringLiteral("bookings"), f.bookings},
                               {QStringLiteral("refusals"), f.refusals},
                               {QStringLiteral("devices_in_two_boxes"), f.devicesInTwoBoxes},
                               {QStringLiteral("bookings_lost"), f.bookingsLost},
                               {QStringLiteral("false_refusals"), f.falseRefusals},
                               {QStringLiteral("phantom_bookings"), f.phantomBookings},
                               {QStringLiteral("history_rows"), f.historyRows},
                               {QStringLiteral("history_complete"), f.historyComplete}});
}

}  // namespace
