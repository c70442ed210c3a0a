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
// give up on it (CStallWatchdog). Once CancelStatements() has been called, a statement, a
// commit or a connect refuses to start (state HY008); a rollback still runs. One registry
// serves the whole process: an interrupt reaches every connection without the jobs having
// to hand theirs out.
class CRunningStatement {
public:
    // A statement run or fetched on `statement`, bounded by the connection's query time
    // limit. `sql` names it in the error of a refused start.
    CRunningStatement(const COdbcConnection& connection, SQLHSTMT statement, const std::string& sql);
    // A commit or a rollback on the connection, bounded by its query time limit, or its
    // connect, bounded by `limitSeconds`. No cancel reaches these.
    CRunningStatement(const COdbcConnection& connection, StalledCall::Kind kind, int limitSeconds);
    ~CRunningStatement();
    CRunningStatement(const CRunningStatement&) = delete;
    CRunningStatement& operator=(const CRunningStatement&) = delete;

private:
    void Register(const COdbcConnection& connection, SQLHSTMT statement, StalledCall call, const std::string& sql);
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
