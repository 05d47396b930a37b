#pragma once
// The stations run: eight station processes booking and registering the same
// devices and new serial numbers at once (see StationsRun.cpp), then every
// check of what the databases and the stations' lists hold. Checks fail the
// calling test; the figures come back for its table line.

#include <functional>

namespace reliability {

struct StationsRun {
    // Runs on the test's thread while the stations work (a fault, say); it
    // calls `pump` now and then so that the stations' output keeps flowing.
    // `pump` answers how many steps (scans, ranges, new numbers) the stations
    // have finished so far with an answer other than the connection message.
    std::function<void(const std::function<int()>& pump)> whileRunning;
    // The program's connection message is an answer a station may get (a
    // server went away under it): that step's outcome is then not known.
    bool linkLossExpected = false;
};

struct StationsFigures {
    int stations = 0;
    int attempts = 0;
    int bookings = 0;
    int refusals = 0;
    int devicesInTwoBoxes = 0;
    int bookingsLost = 0;
    int falseRefusals = 0;
    int phantomBookings = 0;
    int newNumbers = 0;
    int registered = 0;
    int registeredTwice = 0;
    int serNrInTwoBoxes = 0;
    int withoutSerNrInBox = 0;
    int linkMessages = 0;      // connection messages the stations showed in all
    int mostLinkMessages = 0;  // the most one station showed
    int workingAfterLink = 0;  // stations whose last step was answered properly
    int historyRows = 0;       // rows of the box history (0 without its table)
    // 1 when the database keeps the history and every change of the run has
    // exactly one row of the program's, and no row is without its change.
    int historyComplete = 0;
};

StationsFigures RunStations(const StationsRun& run);

}  // namespace reliability
