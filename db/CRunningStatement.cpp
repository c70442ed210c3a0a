#include "db/CRunningStatement.h"

#include "db/COdbcConnection.h"
#include "db/StatementCancel.h"

#include <algorithm>
#include <condition_variable>
#include <list>
#include <mutex>
#include <new>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Running {
    const CRunningStatement* owner;
    COdbcConnection* connection;
    SQLHSTMT statement;  // the handle a cancel reaches; null when none does
    StalledCall call;
    Clock::time_point started;
    int cancelling = 0;  // SQLCancel calls on its handle that have not returned yet
    bool reported = false;
};

// The calls inside a driver now. A list keeps each entry in place while SQLCancel runs on
// it without the lock (a cancel request can itself wait on an unresponsive server, and the
// watchdog must not wait behind it); the entry outlives every such SQLCancel.
struct Registry {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::list<Running> running;
    std::optional<Clock::time_point> cancelledAt;
    // The watchdog's action runs on a call it gave up on: nothing more reaches a driver.
    bool givingUp = false;
    // The watchdog's graces, and when it wakes next (min while it is awake): a call that
    // bounds nothing earlier does not wake it, so thousands of fetches cost it nothing.
    std::optional<StallGraces> graces;
    Clock::time_point watchdogWakes = Clock::time_point::min();
    unsigned long generation = 0;  // counts changes the watchdog must look at
};

// Never destroyed: the watchdog thread may still wait on it while std::exit destroys the
// statics (the progress display's interrupt ends the process that way).
Registry& TheRegistry()
{
    alignas(Registry) static unsigned char storage[sizeof(Registry)];
    static Registry* const registry = ::new (storage) Registry;
    return *registry;
}

// The statement's first words, up to its column list, and never a byte of its values (they
// may hold names and ID numbers): "INSERT INTO caipu", "DELETE FROM tableno".
std::string FirstWords(const std::string& sql)
{
    constexpr std::size_t kMost = 60;
    std::size_t end = 0;
    while (end < sql.size() && end < kMost) {
        const auto c = static_cast<unsigned char>(sql[end]);
        if (c == '(' || c == ';' || c == '\n' || c == '\'' || c >= 0x80)
            break;
        ++end;
    }
    std::string words = sql.substr(0, end);
    while (!words.empty() && words.back() == ' ')
        words.pop_back();
    return end < sql.size() ? words + " ..." : words;
}

// When the watchdog gives up on `entry`, and whether because of a cancel.
struct Deadline {
    Clock::time_point at;
    bool afterCancel;
};

std::optional<Deadline> DeadlineOf(const Running& entry, const std::optional<Clock::time_point>& cancelledAt,
                                   const StallGraces& graces)
{
    std::optional<Deadline> deadline;
    if (entry.call.limitSeconds > 0)
        deadline = Deadline{entry.started + std::chrono::seconds(entry.call.limitSeconds) + graces.pastLimit, false};
    if (cancelledAt) {
        const Clock::time_point afterCancel = std::max(*cancelledAt, entry.started) + graces.afterCancel;
        if (!deadline || afterCancel < deadline->at)
            deadline = Deadline{afterCancel, true};
    }
    return deadline;
}

// What undoes or releases runs after a cancel; everything else stops once the work is cancelled.
bool RunsAfterCancel(StalledCall::Kind kind)
{
    return kind == StalledCall::rollback || kind == StalledCall::closeStatement || kind == StalledCall::autocommit ||
           kind == StalledCall::disconnect;
}

constexpr const char* NameOf(StalledCall::Kind kind)
{
    switch (kind) {
    case StalledCall::commit:
        return "COMMIT";
    case StalledCall::rollback:
        return "ROLLBACK";
    case StalledCall::connect:
        return "connect";
    case StalledCall::disconnect:
        return "disconnect";
    case StalledCall::autocommit:
        return "autocommit";
    default:
        return "";
    }
}

}  // namespace

CRunningStatement::CRunningStatement(COdbcConnection& connection, SQLHSTMT statement, const std::string& sql,
                                     StalledCall::Kind kind)
{
    StalledCall call;
    call.kind = kind;
    // A catalogue function is named by the layer, a statement by its first words only.
    call.what = kind == StalledCall::catalogue ? sql : FirstWords(sql);
    call.limitSeconds = connection.queryTimeout();
    // The handle of a statement being closed goes away under a cancel.
    const bool cancellable = kind != StalledCall::closeStatement && connection.driver().cancelsFromAnotherThread;
    call.driverCancels = cancellable;
    Register(connection, cancellable ? statement : SQL_NULL_HSTMT, std::move(call), sql);
}

CRunningStatement::CRunningStatement(COdbcConnection& connection, StalledCall::Kind kind, int limitSeconds,
                                     std::string what)
{
    StalledCall call;
    call.kind = kind;
    call.limitSeconds = limitSeconds;
    call.what = what.empty() ? NameOf(kind) : std::move(what);
    const std::string name = call.what;
    Register(connection, SQL_NULL_HSTMT, std::move(call), name);
}

void CRunningStatement::Register(COdbcConnection& connection, SQLHSTMT statement, StalledCall call,
                                 const std::string& sql)
{
    call.driver = connection.driver().label;
    call.inTransaction =
        connection.InTransaction() || call.kind == StalledCall::commit || call.kind == StalledCall::rollback;
    Registry& registry = TheRegistry();
    std::unique_lock lock(registry.mutex);
    registry.changed.wait(lock, [&] { return !registry.givingUp; });
    if (connection.GivenUp())
        throw LayerError("the connection was given up on, as its server stopped answering: " + sql, SqlStates::kGivenUp,
                         connection.StatementContext(sql));
    if (registry.cancelledAt && !RunsAfterCancel(call.kind))
        throw LayerError("cancelled before it ran: " + sql, SqlStates::kCancelled, connection.StatementContext(sql));
    const Running& entry =
        registry.running.emplace_back(Running{this, &connection, statement, std::move(call), Clock::now()});
    if (!registry.graces)
        return;  // no watchdog
    const std::optional<Deadline> deadline = DeadlineOf(entry, registry.cancelledAt, *registry.graces);
    if (deadline && deadline->at < registry.watchdogWakes) {
        ++registry.generation;
        registry.changed.notify_all();
    }
}

CRunningStatement::~CRunningStatement()
{
    Registry& registry = TheRegistry();
    std::unique_lock lock(registry.mutex);
    const auto found = std::find_if(registry.running.begin(), registry.running.end(),
                                    [this](const Running& r) { return r.owner == this; });
    if (found == registry.running.end())
        return;
    // The handle must outlive a SQLCancel that another thread runs on it, and a call that
    // ends while the watchdog gives up returns to nothing.
    registry.changed.wait(lock, [&] { return found->cancelling == 0 && !registry.givingUp; });
    registry.running.erase(found);
}

void CancelStatements()
{
    Registry& registry = TheRegistry();
    std::vector<Running*> cancelling;
    {
        const std::lock_guard lock(registry.mutex);
        if (!registry.cancelledAt)
            registry.cancelledAt = Clock::now();
        ++registry.generation;
        for (Running& entry : registry.running) {
            // SQLite ODBC's SQLCancel does not end a wait for a lock and closes the statement
            // under the running call; mdbtools' does nothing. The watchdog ends those.
            if (entry.statement != SQL_NULL_HSTMT && entry.call.driverCancels) {
                ++entry.cancelling;
                cancelling.push_back(&entry);
            }
        }
        registry.changed.notify_all();
    }
    for (const Running* entry : cancelling)
        SQLCancel(entry->statement);
    const std::lock_guard lock(registry.mutex);
    for (Running* entry : cancelling)
        --entry->cancelling;
    registry.changed.notify_all();
}

bool StatementsCancelled()
{
    Registry& registry = TheRegistry();
    const std::lock_guard lock(registry.mutex);
    return registry.cancelledAt.has_value();
}

void ResumeStatements()
{
    Registry& registry = TheRegistry();
    const std::lock_guard lock(registry.mutex);
    registry.cancelledAt.reset();
    ++registry.generation;
    registry.changed.notify_all();
}

std::optional<StalledCall> WaitForStalledCall(const std::stop_token& stop, const StallGraces& graces)
{
    Registry& registry = TheRegistry();
    std::unique_lock lock(registry.mutex);
    registry.graces = graces;
    // Back here, the action on the last call given up on has returned.
    const auto resume = [&] {
        registry.givingUp = false;
        registry.changed.notify_all();
    };
    resume();
    while (!stop.stop_requested()) {
        registry.watchdogWakes = Clock::time_point::min();
        const Clock::time_point now = Clock::now();
        std::optional<Clock::time_point> next;
        for (Running& entry : registry.running) {
            if (entry.reported)
                continue;
            const std::optional<Deadline> deadline = DeadlineOf(entry, registry.cancelledAt, graces);
            if (!deadline)
                continue;
            if (deadline->at <= now) {
                entry.reported = true;
                registry.givingUp = true;
                entry.connection->MarkGivenUp();
                StalledCall call = entry.call;
                call.afterCancel = deadline->afterCancel;
                call.runningSeconds =
                    static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(now - entry.started).count());
                return call;
            }
            if (!next || deadline->at < *next)
                next = deadline->at;
        }
        const unsigned long seen = registry.generation;
        const auto changed = [&] { return registry.generation != seen; };
        registry.watchdogWakes = next.value_or(Clock::time_point::max());
        if (next)
            registry.changed.wait_until(lock, stop, *next, changed);
        else
            registry.changed.wait(lock, stop, changed);
    }
    registry.watchdogWakes = Clock::time_point::min();
    registry.graces.reset();
    resume();
    return std::nullopt;
}

std::chrono::steady_clock::duration LongestRunningCall()
{
    Registry& registry = TheRegistry();
    const std::lock_guard lock(registry.mutex);
    const Clock::time_point now = Clock::now();
    Clock::duration longest = Clock::duration::zero();
    for (const Running& entry : registry.running)
        longest = std::max(longest, now - entry.started);
    return longest;
}
