#include "GeneralLog.h"

#include "TestDb.h"

GeneralLog::GeneralLog() {
    TestDb::AdminExec(QStringLiteral("SET GLOBAL log_output = 'TABLE'"));
    TestDb::AdminExec(QStringLiteral("TRUNCATE TABLE mysql.general_log"));
    TestDb::AdminExec(QStringLiteral("SET GLOBAL general_log = 1"));
}

GeneralLog::~GeneralLog() {
    TestDb::AdminExec(QStringLiteral("SET GLOBAL general_log = 0"));
}

std::vector<GeneralLog::Command> GeneralLog::Commands() const {
    // The log table is a CSV file: read as it stands, its rows come in the
    // order the server wrote them.
    TestDb admin(TestDb::AsAdministrator{});
    std::vector<Command> commands;
    for (const TestDb::Row& row : admin.Rows(QStringLiteral(
             "SELECT thread_id, user_host, command_type, CONVERT(argument USING utf8mb4) "
             "FROM mysql.general_log"))) {
        commands.push_back({row.at(0).toLongLong(), row.at(1), row.at(2), row.at(3)});
    }
    return commands;
}
