#pragma once
// The program's data-access object: the test-log connection (DSN TestLogNew)
// and the ERP connection (DSN SageCL_Quadrel), transactions with their
// counter, query helpers, and every named query and update on the production
// tables. Methods either pass errors on unchanged, or show one report
// ("Error <n> (<description>) in procedure <name> of Klassenmodul
// AssemblyDbClass") and then end or pass the error on; each method's comment
// says which.
//
// Statements are fixed text plus decimal numbers; text from outside is always
// a bound parameter.

#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/core/Error.h"
#include "platform/core/Types.h"
#include "platform/core/Variant.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// How a change of the box tables came about, as the box history tells it.
enum class BoxHistoryWay { None, Scan, Registration, Range, Deletion, NewBox };
// The station's part of the history rows of one change. Way None hands
// nothing over.
struct BoxHistoryNote {
    BoxHistoryWay way = BoxHistoryWay::None;
    QString Station;
    QString OsUser;
    QString ProgramVersion;
};

class DbClass {
  public:
    // Creation opens both connections (report and end under Class_Initialize;
    // the ERP connection is not tried after a test-log failure).
    DbClass();
    // Termination commits transactions left open, with a warning, and closes
    // the test-log connection.
    ~DbClass();
    DbClass(const DbClass&) = delete;
    DbClass& operator=(const DbClass&) = delete;

    // The shared instance: created on first access, released at program end.
    static DbClass& Instance();
    static bool HasInstance();
    static void ReleaseInstance();

    // --- session ------------------------------------------------------------
    std::shared_ptr<ado::Connection> DbCon;      // test-log connection
    std::shared_ptr<ado::Connection> DbConSage;  // ERP connection
    Integer TransCount = 0;

    // A new connection object carrying the connection's connection string.
    std::shared_ptr<ado::Connection> DBConObj() const;
    std::shared_ptr<ado::Connection> DBConSageObj() const;

    ado::Variant Begin();
    // Booked: the devices the transaction booked, for the answer the worker
    // gets when the server refuses the commit because another station's
    // write came first (see AnswerWriteConflict); without them that refusal
    // passes on as it came.
    ado::Variant Commit(const std::vector<Long>& Booked = {});
    ado::Variant Rollback();
    // Opens `rs` (closed, created by the caller) on `Query`; true when it holds a row.
    bool GetDataWithQuery(const QString& Query, ado::Recordset& rs, const ado::Params& params = {});
    bool GetDataWithQueryfromSageDB(const QString& Query, ado::Recordset& rs,
                                    const ado::Params& params = {});
    // The ERP connection for statements of one's own (the package report),
    // reopened first when its link broke; DbConSage itself is not.
    ado::Connection& ErpConnection();

    // --- the box history ------------------------------------------------------------
    // Where the database keeps it (sql/upgrade-testlog.sql), its triggers write
    // one row per change of device_box and per new box, in the changing
    // statement. What only the program knows it hands them right before each
    // of its changes, on the same session: how the change came about, the
    // serial number shown, and who made it where with which program.
    using Way = BoxHistoryWay;
    using HistoryNote = BoxHistoryNote;
    // The text a row holds for the way ("Scan", "Von - Bis", ...).
    static QString WayText(Way way);
    // Whether the database writes the history (its marker in pellix_schema):
    // asked once, with the box entries' key. Without it nothing is handed over.
    bool HistoryKept();

    // Read only: the rows of box_history (written by the database's triggers
    // with each change of a box), newest first, as the history window shows
    // them: Zeit, Aktion, Kiste (the box's BoxSNr), Seriennummer (the number
    // the station showed), Platz (the station), Benutzer (the operating-system
    // user, or the database account for a change made outside the program),
    // Art (how the change came about). The lookups pass errors on unchanged.
    //
    // Whether the test-log database keeps the history (has box_history); a
    // database with the plant's tables alone does not.
    bool HasBoxHistory();
    // The boxes that the devices carrying serial number SerNr (any of its
    // records, former ones included) sit in now, each BoxSNr once, sorted;
    // empty when none of them is in a box, nullopt when no device carries it.
    std::optional<QStringList> GetCurrentBoxSNrsWithSerNr(const QString& SerNr);
    // Opens `rs` (closed, created by the caller) on the rows of every device
    // that carries SerNr, or of box BoxID; true when it holds a row.
    bool GetHistoryWithSerNr(const QString& SerNr, ado::Recordset& rs);
    bool GetHistoryWithBoxID(Long BoxID, ado::Recordset& rs);

    // --- boxes, devices and serial numbers -------------------------------------
    bool IsDeviceTested(Long DeviceID);
    Long GetBoxIdWithDevID(Long DevID);
    Long GetBoxIDWithBoxSNr(const QString& BoxSNr);
    Long GetBoxTypeIDWithBoxID(Long BoxID);
    QString GetBoxSNrWithBoxID(Long BoxID);
    QString GetBoxArtNrWithBoxID(Long BoxID);
    QString GetBoxSNrWithDevID(Long DevID);
    // `note` and `SerNr` (the number the station showed) go into the history.
    void DeleteBoxIDWithDevID(Long BoxID, Long DevID, const HistoryNote& note = {},
                              const QString& SerNr = QString());
    // A box holds any number of devices: the count is a Long.
    Long GetNumberOfDevIDswithBoxID(Long BoxID);
    Integer GetNumberOfDevIDsInBoxDeviceTable(Long DevID);
    ado::Variant GetDevIdFromProdCodeOrSerNr(const QString& ProdCode = QString(),
                                             const QString& SerNr = QString());
    ado::Variant CreateDevice();                   // report and pass on
    Long CreateBox(const HistoryNote& note = {});  // rollback, report and pass on
    bool CheckSerNr(const QString& SerNr);
    Integer InsertSerNrWithDevID(QString& SerNr, Long DevID);  // trims SerNr; never fails
    // Registers the device of a new serial number (trimmed) as one unit that
    // no other station can interleave, on one server and across the nodes of
    // a cluster: the number is looked up again, and only when still unknown a
    // device, its serial number and the number's guard row in
    // serialnumber_registration (which only one station can add) are recorded
    // in one transaction; after a collision with another station's the number
    // is looked up again. Without that table (the plant's tables alone) the
    // number's named lock (GET_LOCK, one server) is held around look-up and
    // writes instead. Returns the device that carries the number. No report:
    // a lost link passes on as it came, every other failure as the program's
    // own error that says nothing was kept.
    Long RegisterDevice(const QString& SerNr);
    // A write of another station that collided with this one's (another
    // cluster node came first) is answered like the count's refusal when the
    // device sits in a box now; outside a transaction the booking is tried
    // again, inside one the transaction is gone (see Commit).
    void InsertBoxIDWithDevID(Long DevID, Long BoxID, const HistoryNote& note = {},
                              const QString& SerNr = QString());

    // --- the booking's and the range entry's combined statements ----------------
    // They give the answers of the single lookups above in fewer statements.
    //
    // What the booking of a scanned serial number checks, in one statement:
    // the device as GetDevIdFromProdCodeOrSerNr finds it by serial number
    // (0: none), its box as GetBoxIdWithDevID and, with `withTest`,
    // IsDeviceTested of it. Where one statement cannot know the order the
    // single lookups would meet (records or test passes of the same date, a
    // device in several boxes), those lookups run one by one in the booking's
    // order: the box only for a device, the test only for one in no box.
    struct BookingChecks {
        Long DevID = 0;
        Long BoxID = 0;
        bool Tested = true;
    };
    BookingChecks GetBookingChecksWithSerNr(const QString& SerNr, bool withTest);
    // Links the device to the box in one statement unless the device has a
    // box entry already; then, and when the unique key refuses it, raises
    // "Gerät existiert bereits in einer Kiste" as InsertBoxIDWithDevID does.
    void InsertBoxIDWithFreeDevID(Long DevID, Long BoxID, const HistoryNote& note = {},
                                  const QString& SerNr = QString());
    // The device of each serial number (valid ones only) as
    // GetDevIdFromProdCodeOrSerNr finds it, with its box entries as
    // GetNumberOfDevIDsInBoxDeviceTable counts them, in one statement. Exact
    // is false where records of the same newest date leave the choice to the
    // single lookup.
    struct SerNrDevice {
        Long DevID = 0;
        Integer BoxEntries = 0;
        bool Exact = true;
    };
    std::vector<SerNrDevice> GetDevIDsWithSerNrs(const QStringList& SerNrs);
    // Box entries of the devices in one statement: all of them or, when the
    // server refuses one, none (the error passes on as it came). SerNrs: the
    // number shown for each device, in the same order.
    void InsertBoxIDWithDevIDs(const std::vector<Long>& DevIDs, Long BoxID,
                               const HistoryNote& note = {}, const QStringList& SerNrs = {});

    // --- assembly tree -------------------------------------------------------
    // Walks up the link rows; the root is also written back into StartAssNr.
    // A cycle of link rows raises the program's own error.
    ado::Variant FindRootAssembly(Long& StartAssNr);
    ado::Variant GetPrevAssembly(Long AssNr);
    ado::Variant GetNextAssembly(Long AssNr);
    Long GetDevIdFromAssNr(Long AssNr);
    ado::Variant GetAssemblyfromDevID(Long DevID);
    Long GetMasterProdOrderFromDeviceID(Long DevID);
    bool GetOKFlagInAssembly(Long DevID);

    // --- assembly tree editing -------------------------------------------------
    // Report and pass on, except DeleteAssemblyWithDevID (no report) and
    // SetOKFlagInAssembly (report and end). A write that would make the links
    // loop is refused with the program's own error and writes nothing.
    ado::Variant UpdateDevIDinAssembly(Long OriginalDevID, Long SubstituteDevId,
                                       Long SubstituteProdOrder);
    ado::Variant DeleteAssemblyWithDevID(Long AssNum);
    ado::Variant AddNewDeviceBetweenChildAndParentAssembly(Long NewAssNr, Long ChildAssNr,
                                                           Long ParentAssNr);
    ado::Variant AddChildToParentAssembly(Long NewChildAssNr, Long ParentAssNr);
    ado::Variant AddParentToAllChildrenAssemblys(Long ChildAssNr, Long NewParentAssNr);
    ado::Variant AddBrotherToAllBrotherAssemblys(Long NewDevID, Long BrotherAssNr);
    ado::Variant CreateAssNrFromDivID(Long DevID, Long MasterProdOrder);
    ado::Variant SetOKFlagInAssembly(Long DevID, bool Value);

    // --- production data -------------------------------------------------------
    ado::Variant GetProdDescriptionFromArtNrKHK(const QString& ArtNrTB1);
    ado::Variant GetPaNrWithDevId(Long DevID);
    QString GetSerNrFromDeviceID(Long DevID);
    ado::Variant GetProdCodeWithDevID(const ado::Variant& DevID);
    QString GetProdCodeXWithDevId(const ado::Variant& DevID, const ado::Variant& ProdcodeNumber);
    bool GetTestReqiredFromBillOfMat(const QString& BillOfMat);
    Integer GetSerNrCountFromBillOfMat(const QString& BillOfMat);
    Integer GetProdCodeCountFromBillOfMat(const QString& BillOfMat);
    QString GetArtNrFromPaNrKHK(const QString& PaNr);  // report and end
    Integer GetNumberOfProdctionCodesFromDevID(Long DeviceID);
    Integer GetNumberOfSerialsFromDevID(Long DeviceID);
    // The latest article number; the overload with `Suffix` writes the row's
    // suffix back into it unless that is null.
    ado::Variant GetArtNrFromDevID(const ado::Variant& DevID);
    ado::Variant GetArtNrFromDevID(const ado::Variant& DevID, ado::Variant& Suffix);
    bool CheckProdCode(const ado::Variant& ProdCode);
    bool InsertProdCodeWithDevID(QString& ProdCode, Long DevID);
    void InsertPaNrWithDevID(QString& PaNr, Long DevID);
    void UpdateArtNrWithDevID(const QString& ArtNr, Long DevID, const ado::Variant& Suffix);
    void InsertArtNrWithDevID(QString& ArtNr, Long DevID, const ado::Variant& Suffix);

    // --- sub-assembly listing ----------------------------------------------------
    // The device and everything built into it, one row per production code
    // (ArtNr, SerNr, ProdCode), depth first. Opens RecSet when it is closed.
    Integer GetNrOfProdCodesOfAssembly(Long DevID);
    Integer GetSubAssemblysRsFromDeviceID(Long DevID, ado::Recordset& RecSet);

    // Connection strings as the program sends them (they hold the password:
    // never log or show them).
    static QString TestLogConnectionString();
    static QString ErpConnectionString();
    // ";CONN_TIMEOUT=…;READ_TIMEOUT=…;WRITE_TIMEOUT=…" from the settings, for
    // every connection to the databases (the box editor's own one too).
    static QString TimeoutAttributes();
    // Seconds to wait for an answer of the server.
    static int ReadTimeout();

    // One line for IT in the program's log (pellix.log beside the settings
    // file, and standard error) naming an object of the program's schema
    // that the database lacks, and what the program does instead: written
    // once per program run, however often the program meets the gap.
    static void LogSchemaGap(const QString& line);
    static QString LogFilePath();

    // The text a window shows for a database error: its description, or for a
    // lost link the German sentence that says so (and, when a write was under
    // way, that its outcome is not known) followed by the driver's text.
    static QString ErrorText(const ado::Error& e, bool writeInFlight = false);

  protected:
    // Shows the report of the error convention for `procedure`.
    static void Report(const ado::Error& e, const QString& procedure);
    // The program's own refusal (number kErrOwn).
    [[noreturn]] static void Raise(const QString& description);

    // The test-log connection, reopened first when its link broke and no
    // transaction is open (a command that met the break has failed already).
    ado::Connection& TestLog();
    // Runs a statement without rows on the test-log connection.
    // `recordsAffected`, when given, receives the rows it changed.
    void Execute(const QString& statement, const ado::Params& params = {},
                 long* recordsAffected = nullptr);
    // The first-row lookup: the first row's `column`, trimmed, as text; nullopt
    // when there is no row. A null value gives the empty text.
    std::optional<QString> FirstRow(const QString& statement, const QString& column,
                                    const ado::Params& params = {});
    // After a commit or rollback that failed: the transaction is over.
    void EndFailedTransaction();
    // Called with every error of the test-log connection: a broken link has
    // taken the open transaction with it.
    void NoteError();
    // The answer to the server's refusal of a write because another
    // session's came first (it rolled the transaction back) while `booked`
    // were booked in it: the refusal one server gives when one of them sits in
    // a box now (looked at again), otherwise that nothing was booked.
    [[noreturn]] void AnswerWriteConflict(const std::vector<Long>& booked);
    // The first-row lookup keeping the value's kind: a text trimmed, a null
    // still null; nullopt when there is no row.
    std::optional<ado::Variant> FirstValue(const QString& statement, const QString& column,
                                           const ado::Params& params = {});
    // Opens `rs` as the first-row lookup does, for lookups that read further.
    void OpenLookup(ado::Recordset& rs, const QString& statement, const ado::Params& params = {});
    // A column value as the lookups hand it on: text trimmed, null kept.
    static ado::Variant Trimmed(const ado::Variant& value);
    // A tagged number as statement text: empty for the empty value and null
    // (the server then rejects the statement), otherwise the decimal text; a
    // text that is not a number raises a type mismatch.
    static QString NumberText(const ado::Variant& value);

  private:
    // Hands `note` and the serial number shown per device to the history
    // triggers of the change that follows on this session (one statement),
    // where the database keeps the history. Part of the change's own unit of
    // work: sent again whenever the change is made again. A note of Way::None
    // sends nothing (the method's statements are its own alone; every window
    // of the program hands a note over with each of its changes), unless the
    // session still holds an earlier note: that is taken back, and the rows
    // tell a change without the program's part.
    void NoteHistory(const HistoryNote& note, const std::vector<Long>& DevIDs = {},
                     const QStringList& SerNrs = {});
    // Whether the database holds one box per device itself (a unique key on
    // device_box.DevID alone); asked once, together with whether it has
    // serialnumber_registration and the history's marker, and logged when it
    // does not.
    bool BoxEntryKeyHeld();
    // One attempt of RegisterDevice: `locking` says whether it works under the
    // number's named lock, `committing` whether its commit is under way.
    Long RegisterOnce(const QString& serNr, bool& locking, bool& committing);
    // From now on new serial numbers are registered under their named lock.
    void NoteRegistrationTableMissing();
    // Without that key, the devices' named locks (GET_LOCK, one server) are
    // taken around the check and the insert of their box entries, in one
    // order, and given back once the entries are committed or not made.
    // Taking them raises the program's own error when another station holds
    // one for longer than a booking takes.
    void LockDevices(std::vector<Long> DevIDs);
    void ReleaseDeviceLocks();
    // GET_LOCK of every name (statement text: literals or marks bound to
    // `params`), all or none; RELEASE_LOCK of them.
    void GetNamedLocks(const QStringList& names, const ado::Params& params);
    void ReleaseNamedLocks(const QStringList& names, const ado::Params& params);
    // A new device row and its key (text), raising "DeviceID = 0" without one;
    // a serial-number record for a device. The writes that CreateDevice,
    // InsertSerNrWithDevID and RegisterDevice share, without their handling.
    QString InsertDeviceRow();
    void InsertSerNrRow(const QString& SerNr, Long DevID);
    // True when assembly number `upper` is `start` or lies above it, over
    // every parent link.
    bool LiesAbove(Long upper, Long start);
    // Raises the program's own error when the link `parent` -> `child` would
    // close a loop (child is parent, or lies above it already).
    void RefuseLinkCycle(Long parent, Long child);

    void OpenConnection(ado::Connection& con, const QString& connectionString);
    // Opens `con` afresh. A link that broke flags the other one for reopening
    // (the server or the network took both); a failed reopening leaves this
    // one flagged, to be tried again before the next command.
    void Reopen(ado::Connection& con, bool& reopenThis, bool& reopenOther,
                QString (*connectionString)());

    std::optional<bool> m_boxEntryKey;        // BoxEntryKeyHeld, once asked
    bool m_historyKept = false;               // asked with it
    bool m_noteHanded = false;                // the session holds a note (NoteHistory)
    std::vector<Long> m_lockedDevices;        // named locks held (LockDevices)
    bool m_registrationTableMissing = false;  // RegisterDevice takes the named lock
    bool m_transactionLost = false;           // the link broke while a transaction was open
    // Opened at creation: only such a link is reopened after a break.
    bool m_testLogOpened = false;
    bool m_erpOpened = false;
    // Reopen before the next command: the other link broke (a server restart
    // or a lost network takes both, and this one has not met it yet), or the
    // last reopening failed while the server was still away.
    bool m_reopenTestLog = false;
    bool m_reopenErp = false;
};
