#include "db/CServerLock.h"

#include "db/CDatabase.h"
#include "db/COdbcConnection.h"
#include "db/COdbcStatement.h"
#include "db/OdbcConnectString.h"
#include "db/OdbcDiagnostics.h"

#include <sqlext.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace {

constexpr std::int64_t Fnv1a64(std::string_view text)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return static_cast<std::int64_t>(hash);
}

// The first value of the first result that has columns, as text.
std::string FirstValue(COdbcConnection& connection, const std::string& sql)
{
    COdbcStatement statement(connection, sql);
    bool answered = statement.Open();
    while (answered && statement.ResultColumns() == 0)
        answered = statement.MoreResults();
    if (!answered || !statement.Fetch())
        throw LayerError("no answer from: " + sql, "HY000", statement.Context());
    std::array<char, 64> value{};
    SQLLEN length = 0;
    statement.Check(
        SQLGetData(statement.get(), 1, SQL_C_CHAR, value.data(), static_cast<SQLLEN>(value.size()), &length));
    return length > 0
               ? std::string(value.data(), std::min<std::size_t>(static_cast<std::size_t>(length), value.size() - 1))
               : std::string();
}

// The lock statements of the connection's server; it has some while a lock is held.
const ServerLockStatements& LockOf(const COdbcConnection& connection) { return *connection.driver().serverLock; }

// The state of the error that says the lock was lost; no driver gives it.
constexpr SqlState kLostState = "KBL01";

}  // namespace

const std::int64_t CServerLock::kAdvisoryKey = Fnv1a64(CServerLock::kName);
const std::int64_t CServerLock::kChangesKey = Fnv1a64(CServerLock::kChangesName);

CServerLock::CServerLock() = default;

CServerLock::~CServerLock() { Unlock(); }

CServerLock::Result CServerLock::TryLock(const std::string& connect, int loginTimeout, int queryTimeout)
{
    Unlock();
    m_answer.clear();
    m_unreachable.reset();
    const std::optional<ServerLockStatements>& statements =
        DriverOf(DriverKindOf(ParseConnectString(connect))).serverLock;
    if (!statements)
        return unsupported;
    try {
        return TryLock(connect, loginTimeout, queryTimeout, *statements);
    } catch (const CDBException& e) {
        m_unreachable = e;
        throw;
    }
}

CServerLock::Result CServerLock::TryLock(const std::string& connect, int loginTimeout, int queryTimeout,
                                         const ServerLockStatements& statements)
{
    auto connection = std::make_unique<COdbcConnection>(connect, loginTimeout, queryTimeout);
    std::string answer;
    try {
        answer = FirstValue(*connection, statements.take);
    } catch (const CDBException& e) {
        // A connection that failed, or a server that gave no answer in time, answered nothing.
        if (ConnectionWasLost(e) || StatementWasCancelled(e))
            throw;
        m_answer = e.m_strError;
        return refused;
    }
    const LockAnswer meaning = MeaningOfLockAnswer(statements, answer);
    if (meaning.meaning == LockAnswerMeaning::granted) {
        m_connection = std::move(connection);
        return held;
    }
    m_answer = answer + ": " + meaning.words;
    return meaning.meaning == LockAnswerMeaning::heldElsewhere ? busy : notGranted;
}

void CServerLock::ThrowWhenUnreachable() const
{
    if (m_unreachable)
        throw *m_unreachable;
}

LockAnswer MeaningOfLockAnswer(const ServerLockStatements& statements, const std::string& answer)
{
    for (const LockAnswer& known : statements.answers) {
        if (known.answer == answer)
            return known;
    }
    return {answer, LockAnswerMeaning::notGranted, "an answer the server does not document"};
}

void CServerLock::Unlock() noexcept
{
    if (!m_connection)
        return;
    // Given back by name first: a driver manager that pools connections would keep the
    // session, and with it the lock, open after the disconnect.
    try {
        m_connection->Execute(LockOf(*m_connection).giveBack);
    } catch (...) {
        // The disconnect below releases it all the same.
    }
    m_connection.reset();
}

void CServerLock::LockChanges(CDatabase& work) const
{
    if (!m_connection)
        return;
    try {
        work.ExecuteSQL(LockOf(*m_connection).lockChanges);
    } catch (CDBException& e) {
        // Said in so many words: the change the lock was taken for was never sent.
        e.m_strError =
            std::string("waiting for the run's lock of changes (") + kChangesName + ") failed: " + e.m_strError;
        throw;
    }
}

std::string CServerLock::LockChangesStatement() const
{
    return m_connection ? LockOf(*m_connection).lockChanges : std::string();
}

void CServerLock::Confirm() const
{
    if (!m_connection)
        return;
    const ServerLockStatements& statements = LockOf(*m_connection);
    const auto lost = [&](const std::string& why) {
        return LayerError(std::string("this run no longer holds its lock on the server (") + kName + "): " + why,
                          kLostState, m_connection->StatementContext(statements.confirm));
    };
    std::string answer;
    try {
        answer = FirstValue(*m_connection, statements.confirm);
    } catch (const CDBException& e) {
        // Ctrl-C stops the run as it stops any statement; anything else means the server
        // dropped the connection, and the lock with it.
        if (StatementWasCancelled(e))
            throw;
        throw lost(e.m_strError);
    }
    if (answer != statements.heldAnswer)
        throw lost("the server no longer counts it as this session's");
}

bool RunLockWasLost(const CDBException& e) { return e.HasState(kLostState); }
