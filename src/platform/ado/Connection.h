#pragma once
// An ADO-style connection over ODBC: provider and connection string, isolation
// level, cursor location, mode, open/close, transactions and statements with
// bound parameters. Shape commands are available when the connection string
// names Provider=MSDataShape.

#include "platform/core/Variant.h"

#include <QString>
#include <memory>
#include <vector>

namespace ado {

enum ObjectState { adStateClosed = 0, adStateOpen = 1 };
enum CursorLocationEnum { adUseServer = 2, adUseClient = 3 };
enum IsolationLevelEnum {
    adXactReadUncommitted = 256,
    adXactReadCommitted = 4096,
    adXactRepeatableRead = 65536,
    adXactSerializable = 1048576
};
enum ConnectModeEnum { adModeUnknown = 0, adModeRead = 1, adModeWrite = 2, adModeReadWrite = 3 };
enum ConnectOptionEnum { adConnectUnspecified = -1 };

using Params = std::vector<Variant>;

class Connection {
  public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    QString Provider;
    QString ConnectionString;
    long IsolationLevel = adXactReadCommitted;
    int CursorLocation = adUseServer;
    int Mode = adModeUnknown;

    // Opens with ConnectionString; the three arguments mirror the classic call
    // and are used when not empty.
    void Open(const QString& connectionString = QString(), const QString& userId = QString(),
              const QString& password = QString(), long options = adConnectUnspecified);
    void Close();
    int State() const;

    // Returns the nesting level (always 1: the servers have no nested transactions).
    long BeginTrans();
    void CommitTrans();
    void RollbackTrans();
    bool InTransaction() const;

    // Runs a statement that returns no rows; "?" marks take `params` in order.
    // `recordsAffected`, when given, receives the rows the statement changed
    // (matched, with the driver's found-rows option).
    void Execute(const QString& statement, const Params& params = {}, long options = -1,
                 long* recordsAffected = nullptr);

    // Runs `statement` once for each row of parameters, in order, sent to the
    // server in batches (parameter arrays) rather than one round trip each.
    // Every row must give each mark a value of the same kind (text or number).
    // Stops at the first row the server refuses, with its error.
    void ExecuteEach(const QString& statement, const std::vector<Params>& rows);

    // Logs off every link that closed connections left idle for reuse. At
    // program end: a link the process just drops counts as an aborted client
    // on the server.
    static void CloseIdleLinks();

    // Closes the link for good and logs on afresh with the same string and
    // settings (not from the pool).
    void Reconnect();

    // True when the connection string asked for shape commands.
    bool ShapeEnabled() const;

    // The link to the server broke (server gone, restarted, connection killed).
    // Set by the statement that met the break; cleared by Open.
    bool Broken() const;

    struct Impl;
    Impl& impl() const { return *m_impl; }

  private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace ado
