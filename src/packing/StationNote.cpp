#include "StationNote.h"

#include "platform/core/Error.h"
#include "winhelpers/Misc.h"

#include <QCoreApplication>

namespace packing {

DbClass::HistoryNote StationNote(DbClass::Way way) {
    // The same for the whole run: asked of the system once.
    static const QString station = [] {
        try {
            return Misc::GetLocalComputerName();
        } catch (const ado::Error&) {
            return QString();  // a row without the name rather than no booking
        }
    }();
    static const QString osUser = Misc::GetOsUserName();
    return {way, station, osUser, QCoreApplication::applicationVersion()};
}

}  // namespace packing
