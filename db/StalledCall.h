#pragma once
#include <string>

// A driver call that outlasted its bound (CStallWatchdog): what it was, on which driver, and
// what its connection had pending, so that the program can say what giving up means.
struct StalledCall {
    enum Kind {
        statement,       // running a statement, fetching from it, its next result
        catalogue,       // a catalogue function (SQLTables, ...)
        describe,        // describing a result: psqlODBC asks the server's catalogue for it
        closeStatement,  // closing a statement: psqlODBC closes its cursor, FreeTDS cancels what is pending
        setting,         // a setting of the connection that the driver sends (isolation, autocommit off)
        autocommit,      // the connection back to autocommit after a transaction
        commit,
        rollback,
        connect,
        disconnect,
    };

    Kind kind = statement;
    std::string driver;          // "psqlODBC", "SQLite ODBC", ...
    std::string what;            // the statement's first words, or what the call sets or reads
    int limitSeconds = 0;        // the call's time limit: the query's, or the login's for a connect
    int runningSeconds = 0;      // how long it had run when given up on
    bool afterCancel = false;    // given up because a cancel did not end it in time
    bool driverCancels = false;  // whether the driver's cancel reaches a call of this kind
    bool inTransaction = false;  // a transaction was pending on its connection
};
