#pragma once
// The box editor's list of one box: loaded in full, or brought up to date with
// what the box's change log noted since (BoxChangeFollower.cpp tells how), so
// that it always ends as a full load would show it.

#include "db/DbClass.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"

#include <QString>

namespace packing {

class BoxChangeFollower {
  public:
    // Which change of the box a list shows.
    struct ListVersion {
        QString epoch;  // empty while the box has no change noted
        qint64 version = 0;
        bool kept = true;  // false: this database keeps no change log
        bool operator==(const ListVersion&) const = default;
    };

    // What a full load found.
    struct Loaded {
        Long count = 0;         // the box's entries
        bool boxKnown = false;  // the box has a box serial number
        bool followed = false;  // the list's version is known: the next refresh may follow
    };

    // What bringing the list up to date did.
    struct Applied {
        // False: the log cannot tell what changed (cut, started anew, not kept,
        // the editor's own change missing); the list is untouched and must be
        // loaded in full.
        bool followed = false;
        int rowsRemoved = 0;
        int rowsAdded = 0;
        Long entries = 0;  // box entries that came, less those that went
        Long count = 0;    // the box's entries now
        bool boxKnown = false;
        qint64 version = 0;  // the box's version the list now shows
    };

    // The editor's own short-lived connection to the test-log database (not
    // DbClass's), client-side, each statement one snapshot.
    static void OpenConnection(ado::Connection& con);

    // Loads the whole list of `box` over `con` into `list` (a recordset not
    // yet open), with its count from `db`, and notes the box's version when
    // the list is known to show it.
    Loaded Load(ado::Connection& con, DbClass& db, Long box, ado::Recordset& list);

    // Whether the list that Load gave is still followed for `box`.
    bool Follows(Long box) const { return m_tracked && m_box == box; }

    // Brings `list` (as Load gave it, or as the last Follow left it) up to date
    // with the changes noted since. A pending new row goes, and the first row
    // becomes current, as with a fresh list.
    Applied Follow(ado::Connection& con, ado::Recordset& list);

    // The next refresh loads in full.
    void Forget() { m_tracked = false; }

    // The entry this editor has just made (delta 1) or removed (-1): the next
    // Follow must find it noted, or the log is not being kept.
    void NoteOwnChange(Long dev, Long delta) { m_ownChange = {dev, delta}; }

    // The row of `list` where device `dev`'s rows begin, among its first
    // `rows` rows; -1 when the device has none there.
    static int RowOfDevice(const ado::Recordset& list, Long dev, int rows);

  private:
    struct OwnChange {
        Long dev = 0;
        Long delta = 0;
    };

    Long m_box = 0;          // the box the list was loaded for
    bool m_tracked = false;  // m_version is what the list shows
    ListVersion m_version;
    OwnChange m_ownChange;
    Long m_count = 0;
};

}  // namespace packing
