#pragma once
// What the test server ran while the object lived, from its general query log
// (the table mysql.general_log): every command of every session, the server's
// own words for it.

#include <QString>

#include <vector>

class GeneralLog {
  public:
    struct Command {
        long long session = 0;  // the connection's CONNECTION_ID()
        QString user;           // "testlog[testlog] @ localhost []"
        QString type;           // "Query", "Prepare", "Execute", "Close stmt", "Connect", …
        QString text;           // the statement as the server ran it
    };

    GeneralLog();   // the log emptied and switched on
    ~GeneralLog();  // switched off
    GeneralLog(const GeneralLog&) = delete;
    GeneralLog& operator=(const GeneralLog&) = delete;

    // Every command logged so far, in the order the server logged them.
    std::vector<Command> Commands() const;
};
