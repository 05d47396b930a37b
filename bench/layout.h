#pragma once
// What bench/gen puts into the benchmark database (keep the two in step).

#include <QString>

namespace bench {

inline constexpr int kDevices = 1000000;
inline constexpr int kBoxedDevices = 500000;  // devices 1..500,000 sit in boxes

// Boxes of a known size: BoxID, first device, devices.
struct KnownBox {
    int boxID;
    int firstDevice;
    int devices;
};
inline constexpr KnownBox kBox10000{1, 1, 10000};
inline constexpr KnownBox kBox1000{2, 10001, 1000};
inline constexpr KnownBox kBox100{3, 11001, 100};
inline constexpr int kReportFirstBox = 4;  // boxes 4..53: 200 devices each
inline constexpr int kReportBoxes = 50;
inline constexpr int kReportBoxSize = 200;

// Devices 600,001..800,000 are assemblies 1..200,000 (device k is assembly
// k - 600,000), grouped by five: the first of a group holds the other four.
inline constexpr int kAssemblyFirstDevice = 600001;
inline constexpr int kAssemblyGroup = 5;
inline constexpr int kAssemblyRows = 360000;  // membership, link and retired-link rows

// The booking history (box_history, 4,005,000 rows): every box's creation,
// then each device booked into a box of 54..5,000 and taken out again, then
// booked into its box now (devices 1..500,000) or another of 54..5,000 and
// taken out (the others), and devices 750,001..1,000,000 once more booked and
// taken out. Ten thousand changes a day, a year of them.
inline constexpr int kHistoryFirstBox = 54;
inline constexpr int kHistoryBoxes = 4947;  // 54..5,000

// An empty box of the benchmarks' own (bench makes it when missing) for the range entry.
inline constexpr int kRangeBox = 5001;

// Unboxed devices whose "130######" numbers run without a gap.
inline constexpr int kRange5000First = 500001;  // 130500001..130505000
inline constexpr int kRange1000First = 510001;  // 130510001..130511000

inline QString BoxSNr(int boxID) {
    return QStringLiteral("B") + QString::number(boxID).rightJustified(10, u'0');
}

// The serial number each device was given first (the one the ERP copy holds);
// as bench/gen's MAIN_SERIAL.
inline QString MainSerial(int k) {
    if (k <= 600000) {
        return QStringLiteral("130") + QString::number(k).rightJustified(6, u'0');
    }
    if (k <= 800000) {
        return QString::number(100000 + (k - 600000));
    }
    if (k <= 900000) {
        return QStringLiteral("0050C") + QString::number(k, 16).toUpper().rightJustified(7, u'0');
    }
    if (k <= 950000) {
        return QStringLiteral("S") + QString::number(268435456 + k, 16).toUpper();
    }
    return QStringLiteral("75878  ") + QString::number(100000000 + k);
}

// Unboxed devices for single scans, spread over the serial-number formats:
// i-th device of the pool.
inline int ScanDevice(int i) {
    static constexpr int kStarts[] = {520001, 600001, 800001, 900001, 950001};
    return kStarts[i % 5] + (i / 5) * 7;
}

}  // namespace bench
