#include "DbClass.h"

#include "BoxEntries.h"

#include "platform/ado/ConnectionString.h"
#include "platform/dialogs/DialogService.h"
#include "platform/settings/Settings.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <set>

namespace {

const QString kOption = QString::number(16387);  // 1 + 2 + 16384, see the driver's option bits
// Waits of a LAN: a server that does not answer within them is taken as gone.
constexpr int kDefaultConnectTimeout = 5;
constexpr int kDefaultReadWriteTimeout = 30;
// Longer waits overflow in the driver (it counts milliseconds in 32 bits) or
// are no timeouts to speak of.
constexpr int kMostTimeout = 3600;
constexpr int kUnknownVariable = 1193;

std::unique_ptr<DbClass>& Shared() {
    static std::unique_ptr<DbClass> instance;
    return instance;
}

// Applies the session's settings to a connection and opens it.
void Configure(ado::Connection& con, const QString& connectionString) {
    con.Provider = QStringLiteral("MSDASQL.1");
    con.ConnectionString = connectionString;
    // A station reads only what other stations committed. A registration or
    // booking that is still open may yet be rolled back (on a cluster, when
    // another node's write came first): a device read from it could be booked
    // although it never came to be.
    con.IsolationLevel = ado::adXactReadCommitted;
    con.CursorLocation = ado::adUseClient;
    con.Mode = ado::adModeReadWrite;
}

}  // namespace

QString DbClass::TimeoutAttributes() {
    return QStringLiteral(";CONN_TIMEOUT=%1;READ_TIMEOUT=%2;WRITE_TIMEOUT=%3")
        .arg(settings::Seconds(settings::kConnectTimeout, kDefaultConnectTimeout, kMostTimeout))
        .arg(ReadTimeout())
        .arg(settings::Seconds(settings::kWriteTimeout, kDefaultReadWriteTimeout, kMostTimeout));
}

int DbClass::ReadTimeout() {
    return settings::Seconds(settings::kReadTimeout, kDefaultReadWriteTimeout, kMostTimeout);
}

QString DbClass::TestLogConnectionString() {
    return QStringLiteral("Provider=MSDataShape;dsn=TestLogNew;uid=testlog;pwd=") +
           ado::QuoteConnectionValue(settings::Text(settings::kTestLogPassword)) +
           QStringLiteral(";database=testlog;Option=") + kOption + TimeoutAttributes() +
           QStringLiteral("; ");
}

QString DbClass::ErpConnectionString() {
    return QStringLiteral("Provider=MSDataShape;dsn=SageCL_Quadrel;uid=SageCL_Quadrel_U;pwd=") +
           ado::QuoteConnectionValue(settings::Text(settings::kErpPassword)) +
           QStringLiteral(";database=sagecl_quadrel;Option=") + kOption + TimeoutAttributes() +
           QStringLiteral("; ");
}

QString DbClass::ErrorText(const ado::Error& e, bool writeInFlight) {
    if (e.Number() != ado::kErrLinkLost) {
        return e.Description();
    }
    QString text = QStringLiteral(
        "Die Verbindung zur Datenbank ist unterbrochen. Bitte erneut versuchen; besteht der "
        "Fehler weiter, die IT verständigen.");
    if (writeInFlight) {
        text += QStringLiteral(
            " Ob die Buchung gespeichert wurde, ist nicht bekannt; die Liste zeigt nach dem "
            "nächsten Laden den tatsächlichen Stand.");
    }
    return text + u'\n' + e.Description();
}

DbClass::DbClass()
    : DbCon(std::make_shared<ado::Connection>()), DbConSage(std::make_shared<ado::Connection>()) {
    // Report and end: a connection not opened stays closed, and later methods
    // that use it fail with the platform's own error.
    try {
        if (DbCon->State() != ado::adStateOpen) {
            OpenConnection(*DbCon, TestLogConnectionString());
        }
        m_testLogOpened = true;
        BoxEntryKeyHeld();  // asked once, before any booking
        if (DbConSage->State() != ado::adStateOpen) {
            OpenConnection(*DbConSage, ErpConnectionString());
        }
        m_erpOpened = true;
    } catch (const ado::Error& e) {
        Report(e, QStringLiteral("Class_Initialize"));
    } catch (const settings::SettingsError& e) {
        Report(ado::Error(ado::kErrFailed, QString::fromStdString(e.what()),
                          QStringLiteral("Settings")),
               QStringLiteral("Class_Initialize"));
    }
}

void DbClass::OpenConnection(ado::Connection& con, const QString& connectionString) {
    Configure(con, connectionString);
    con.Open(QString(), QString(), QString(), ado::adConnectUnspecified);
    // Servers without one of these settings (unknown variable) keep their own
    // default for it.
    const QString sessionSettings[] = {
        // A station whose link dies inside a transaction must not keep its
        // locks until the server notices: the server ends such a session once
        // it sat idle in a transaction for as long as an answer may take.
        QStringLiteral("SET SESSION idle_transaction_timeout = ") + QString::number(ReadTimeout()),
        // On a cluster node a read waits until the node has applied what the
        // cluster committed before it: a check sees another station's booking
        // made on another node, as on one server. No effect without a cluster.
        QStringLiteral("SET SESSION wsrep_sync_wait = 1"),
    };
    for (const QString& setting : sessionSettings) {
        try {
            con.Execute(setting);
        } catch (const ado::Error& e) {
            if (e.NativeError() != kUnknownVariable) {
                if (con.State() == ado::adStateOpen) {
                    con.Close();  // not when a link of the pool was dead and no new one came
                }
                throw;
            }
        }
    }
}

DbClass::~DbClass() {
    try {
        if (TransCount > 0) {
            while (TransCount > 0) {
                DbCon->CommitTrans();
                --TransCount;
            }
            ui::MsgBox(QStringLiteral(
                "Achtung eine oder mehrere Transaktionen wurden nicht gültig beendet. Bitte bei "
                "Herr Valtrek (Quadrel) melden. Sie können trotzdem weiter Arbeiten. Danke !"));
        }
        if (DbCon->State() == ado::adStateOpen) {
            DbCon->Close();
        }
    } catch (const ado::Error&) {
        // A failed commit at program end: the server rolls back what it held;
        // nothing is left to do while the program ends.
    }
}

DbClass& DbClass::Instance() {
    auto& s = Shared();
    if (!s) {
        s = std::make_unique<DbClass>();
    }
    return *s;
}

bool DbClass::HasInstance() {
    return static_cast<bool>(Shared());
}

void DbClass::ReleaseInstance() {
    Shared().reset();
}

std::shared_ptr<ado::Connection> DbClass::DBConObj() const {
    auto con = std::make_shared<ado::Connection>();
    Configure(*con, TestLogConnectionString());
    return con;
}

std::shared_ptr<ado::Connection> DbClass::DBConSageObj() const {
    auto con = std::make_shared<ado::Connection>();
    Configure(*con, ErpConnectionString());
    return con;
}

// --- the log for IT ----------------------------------------------------------------

QString DbClass::LogFilePath() {
    return QFileInfo(settings::FilePath()).absolutePath() + QStringLiteral("/pellix.log");
}

void DbClass::LogSchemaGap(const QString& line) {
    static std::set<QString> told;
    if (!told.insert(line).second) {
        return;
    }
    const QString text = QDateTime::currentDateTime().toString(Qt::ISODate) +
                         QStringLiteral(" Pellix, Datenbank testlog: ") + line;
    qWarning("%s", qUtf8Printable(text));
    QFile file(LogFilePath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        file.write(text.toUtf8() + '\n');
    }
}

// --- error convention ----------------------------------------------------------

void DbClass::Report(const ado::Error& e, const QString& procedure) {
    const QString report = QStringLiteral("Error ") + QString::number(e.Number()) +
                           QStringLiteral(" (") + e.Description() +
                           QStringLiteral(") in procedure ") + procedure +
                           QStringLiteral(" of Klassenmodul AssemblyDbClass");
    // A lost link is said in German first, the convention's report after it.
    ui::MsgBox(
        ErrorText(ado::Error(e.Number(), report, e.Source(), e.SqlState(), e.NativeError())));
}

void DbClass::Raise(const QString& description) {
    throw ado::Error(ado::kErrOwn, description, QStringLiteral("DbClass"));
}

// --- connection use --------------------------------------------------------------

ado::Connection& DbClass::TestLog() {
    ado::Connection& con = *DbCon;
    // Only a link that was open and broke is reopened; a connection that
    // never opened keeps its one report from creation.
    if (m_testLogOpened && (con.Broken() || m_reopenTestLog) && !con.InTransaction() &&
        TransCount == 0 && !m_transactionLost) {
        try {
            Reopen(con, m_reopenTestLog, m_reopenErp, &DbClass::TestLogConnectionString);
        } catch (const ado::Error&) {
            NoteError();
            throw;
        }
    }
    return con;
}

void DbClass::Reopen(ado::Connection& con, bool& reopenThis, bool& reopenOther,
                     QString (*connectionString)()) {
    if (con.Broken()) {
        reopenOther = true;
    }
    reopenThis = true;  // tried again next time, should the server still be away
    try {
        if (con.State() == ado::adStateOpen) {
            con.Close();
        }
        OpenConnection(con, connectionString());
        reopenThis = false;
    } catch (const settings::SettingsError& e) {
        throw ado::Error(ado::kErrFailed, QString::fromStdString(e.what()),
                         QStringLiteral("Settings"));
    }
}

void DbClass::NoteError() {
    if (DbCon->Broken() && TransCount > 0) {
        // The server rolled the open transaction back when the link went.
        TransCount = 0;
        m_transactionLost = true;
    }
}

void DbClass::Execute(const QString& statement, const ado::Params& params, long* recordsAffected) {
    try {
        TestLog().Execute(statement, params, -1, recordsAffected);
    } catch (const ado::Error&) {
        NoteError();
        throw;
    }
}

ado::Variant DbClass::Trimmed(const ado::Variant& value) {
    if (value.IsNull() || value.IsEmpty()) {
        return value;
    }
    return ado::Variant(value.ToText().trimmed());
}

QString DbClass::NumberText(const ado::Variant& value) {
    if (value.IsEmpty() || value.IsNull()) {
        return QString();
    }
    const QString text = value.ToText().trimmed();
    if (!ado::IsNumericText(text)) {
        throw ado::Error(ado::kErrTypeMismatch, QStringLiteral("Type mismatch"),
                         QStringLiteral("DbClass"));
    }
    return text;
}

void DbClass::OpenLookup(ado::Recordset& rs, const QString& statement, const ado::Params& params) {
    rs.CursorType = ado::adOpenForwardOnly;
    rs.CursorLocation = ado::adUseClient;
    try {
        rs.Open(statement, TestLog(), ado::adOpenForwardOnly, ado::adLockReadOnly, -1, params);
    } catch (const ado::Error&) {
        NoteError();
        throw;
    }
}

std::optional<ado::Variant> DbClass::FirstValue(const QString& statement, const QString& column,
                                                const ado::Params& params) {
    ado::Recordset rs;
    OpenLookup(rs, statement, params);
    if (rs.IsEOF() || rs.IsBOF()) {
        rs.Close();
        return std::nullopt;
    }
    rs.MoveFirst();
    ado::Variant value = Trimmed(rs.Fields(column).Value());
    rs.Close();
    return value;
}

std::optional<QString> DbClass::FirstRow(const QString& statement, const QString& column,
                                         const ado::Params& params) {
    const std::optional<ado::Variant> value = FirstValue(statement, column, params);
    if (!value) {
        return std::nullopt;
    }
    return value->ToText();  // a null value gives the empty text
}

// --- session operations ------------------------------------------------------------

ado::Variant DbClass::Begin() {
    try {
        TestLog().BeginTrans();
    } catch (const ado::Error&) {
        NoteError();
        throw;
    }
    if (TransCount == 32767) {
        throw ado::Error(ado::kErrOverflow, QStringLiteral("Overflow"), QStringLiteral("DbClass"));
    }
    ++TransCount;
    return {};
}

ado::Variant DbClass::Commit(const std::vector<Long>& Booked) {
    // Device locks taken inside the transaction go once it has ended, however.
    const auto release = qScopeGuard([this] { ReleaseDeviceLocks(); });
    if (m_transactionLost) {
        // The link broke inside this transaction: the server rolled it back
        // and gave the session's locks back.
        m_transactionLost = false;
        m_lockedDevices.clear();
        throw ado::Error(ado::kErrLinkLost,
                         QStringLiteral("Die Verbindung zur Datenbank wurde unterbrochen; die "
                                        "Transaktion wurde nicht gespeichert."),
                         QStringLiteral("DbClass"));
    }
    try {
        DbCon->CommitTrans();
    } catch (const ado::Error& e) {
        EndFailedTransaction();
        if (box_entries::IsWriteConflict(e) && !Booked.empty()) {
            AnswerWriteConflict(Booked);
        }
        throw;
    }
    --TransCount;
    return {};
}

ado::Variant DbClass::Rollback() {
    const auto release = qScopeGuard([this] { ReleaseDeviceLocks(); });
    if (m_transactionLost) {
        // Already rolled back by the server when the link broke.
        m_transactionLost = false;
        m_lockedDevices.clear();
        return {};
    }
    try {
        DbCon->RollbackTrans();
    } catch (const ado::Error&) {
        EndFailedTransaction();
        throw;
    }
    --TransCount;
    return {};
}

void DbClass::EndFailedTransaction() {
    NoteError();
    // Whatever came back, the transaction is over (the server rolled back what
    // it did not commit) and the caller learns it from this error: a lost link
    // has counted it already, and the link may be opened anew for the next
    // statement. A lost link left marked here would never be reopened.
    if (!m_transactionLost && TransCount > 0) {
        --TransCount;
    }
    m_transactionLost = false;
}

namespace {

bool OpenQuery(ado::Connection& con, const QString& query, ado::Recordset& rs,
               const ado::Params& params) {
    rs.CursorType = ado::adOpenForwardOnly;
    rs.CursorLocation = ado::adUseClient;
    rs.Open(query, con, ado::adOpenDynamic, ado::adLockOptimistic, -1, params);
    return !rs.IsEOF();
}

}  // namespace

bool DbClass::GetDataWithQuery(const QString& Query, ado::Recordset& rs,
                               const ado::Params& params) {
    try {
        return OpenQuery(TestLog(), Query, rs, params);
    } catch (const ado::Error&) {
        NoteError();
        throw;
    }
}

ado::Connection& DbClass::ErpConnection() {
    ado::Connection& con = *DbConSage;
    // Reopened the same way as the test-log connection; nothing of this
    // program keeps a transaction open on it.
    if (m_erpOpened && (con.Broken() || m_reopenErp) && !con.InTransaction()) {
        Reopen(con, m_reopenErp, m_reopenTestLog, &DbClass::ErpConnectionString);
    }
    return con;
}

bool DbClass::GetDataWithQueryfromSageDB(const QString& Query, ado::Recordset& rs,
                                         const ado::Params& params) {
    return OpenQuery(ErpConnection(), Query, rs, params);
}
