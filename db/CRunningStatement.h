#pragma once
#include "db/StalledCall.h"

#include <sql.h>

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>

class COdbcConnection;

// Lists a driver call that may wait on the server for its lifetime, with its start and its
// time limit, so that another thread can cancel it (CancelStatements) and a watchdog can
// give up on it (CStallWatchdog). Every such call of the database layer runs inside one.
// Once CancelStatements() has been called, work refuses to start (state HY008); what undoes
// or releases (a rollback, closing a statement, a disconnect) still runs, bounded by the
// cancel's grace. Once the watchdog has given up on a call, no call starts or returns until
// its action has ended (the programs end the process there), and the connection of that call
// takes no further call. One registry serves the whole process: an interrupt reaches every
// connection without the jobs having to hand theirs out.
class CRunningStatement {
public:
    // A call on `statement` of `kind` (a statement's run or fetch, a catalogue function, a
    // description of its result, or its close), bounded by the connection's query time limit.
    // `sql` names the statement. A cancel reaches every kind but the close, whose handle goes.
    CRunningStatement(COdbcConnection& connection, SQLHSTMT statement, const std::string& sql,
                      StalledCall::Kind kind = StalledCall::statement);
    // A call on the connection itself (commit, rollback, a setting, a disconnect), bounded by
    // its query time limit, or its connect, bounded by `limitSeconds`; `what` names what a
    // setting sets. No cancel reaches these.
    CRunningStatement(COdbcConnection& connection, StalledCall::Kind kind, int limitSeconds, std::string what = {});
    ~CRunningStatement();
    CRunningStatement(const CRunningStatement&) = delete;
    CRunningStatement& operator=(const CRunningStatement&) = delete;

private:
    void Register(COdbcConnection& connection, SQLHSTMT statement, StalledCall call, const std::string& sql);
};

// What bounds a listed call beyond its own time limit.
struct StallGraces {
    std::chrono::steady_clock::duration pastLimit;    // after the time limit
    std::chrono::steady_clock::duration afterCancel;  // after CancelStatements()
};

// Waits until a listed call runs past its time limit plus `graces.pastLimit`, or past
// `graces.afterCancel` after a cancel (or its own start, when it started later), and
// describes it; each call is described once. Nothing once `stop` is requested.
std::optional<StalledCall> WaitForStalledCall(const std::stop_token& stop, const StallGraces& graces);

// How long the listed call that has run longest has been running now (zero when none runs):
// a screen tells by it that the work waits on the server.
std::chrono::steady_clock::duration LongestRunningCall();
