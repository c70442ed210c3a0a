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
    SQLHSTMT statement;  // null for a call on the connection itself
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

}  // namespace

CRunningStatement::CRunningStatement(const COdbcConnection& connection, SQLHSTMT statement, const std::string& sql)
{
    StalledCall call;
    call.kind = StalledCall::statement;
    call.what = FirstWords(sql);
    call.limitSeconds = connection.queryTimeout();
    call.driverCancels = connection.driver().cancelsFromAnotherThread;
    Register(connection, statement, std::move(call), sql);
}

CRunningStatement::CRunningStatement(const COdbcConnection& connection, StalledCall::Kind kind, int limitSeconds)
{
    StalledCall call;
    call.kind = kind;
    call.limitSeconds = limitSeconds;
    constexpr const char* kNames[] = {"", "COMMIT", "ROLLBACK", "connect"};
    Register(connection, SQL_NULL_HSTMT, std::move(call), kNames[kind]);
}

void CRunningStatement::Register(const COdbcConnection& connection, SQLHSTMT statement, StalledCall call,
                                 const std::string& sql)
{
    call.driver = connection.driver().label;
    call.inTransaction = connection.InTransaction() || call.kind == StalledCall::commit ||
                         call.kind == StalledCall::rollback;
    Registry& registry = TheRegistry();
    const std::lock_guard lock(registry.mutex);
    // A rollback undoes work and must run; everything else stops once the work is cancelled.
    if (registry.cancelledAt && call.kind != StalledCall::rollback)
        throw LayerError("cancelled before it ran: " + sql, SqlStates::kCancelled, connection.StatementContext(sql));
    const Running& entry = registry.running.emplace_back(Running{this, statement, std::move(call), Clock::now()});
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
    // The handle must outlive a SQLCancel that another thread runs on it.
    registry.changed.wait(lock, [&] { return found->cancelling == 0; });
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
    return std::nullopt;
}
