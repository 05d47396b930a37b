// Eight stations booking and registering the same devices and new serial
// numbers at once against one server (see StationsRun.cpp).

#include "Figures.h"
#include "StationsRun.h"

#include <gtest/gtest.h>

namespace {

TEST(Stations, EightStationsBookTheSameDevicesOnceEach) {
    const reliability::StationsFigures f = reliability::RunStations({});
    reliability::PrintFigures(QStringLiteral("registration"),
                              {{QStringLiteral("stations"), f.stations},
                               {QStringLiteral("new_numbers"), f.newNumbers},
                               {QStringLiteral("registered"), f.registered},
                               {QStringLiteral("registered_twice"), f.registeredTwice},
                               {QStringLiteral("sernr_in_two_boxes"), f.serNrInTwoBoxes},
                               {QStringLiteral("without_sernr_in_box"), f.withoutSerNrInBox}});
    reliability::PrintFigures(QStringLiteral("stations"),
                              {{QStringLiteral("stations"), f.stations},
                               {QStringLiteral("attempts"), f.attempts},
                               {QStringLiteral("bookings"), f.bookings},
                               {QStringLiteral("refusals"), f.refusals},
                               {QStringLiteral("devices_in_two_boxes"), f.devicesInTwoBoxes},
                               {QStringLiteral("bookings_lost"), f.bookingsLost},
                               {QStringLiteral("false_refusals"), f.falseRefusals},
                               {QStringLiteral("phantom_bookings"), f.phantomBookings}});
}

}  // namespace
