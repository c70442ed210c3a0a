/*
 * Reads the diagnostic records ODBC keeps on a handle and turns them into one exception with its
 * text in GBK. ReadRecords fetches, converts and splits each record; OdbcError then cuts passwords
 * out and joins the messages into one text and the state lines into another, using a fallback
 * where the handle yields no record. LayerError builds the same kind of exception without a
 * handle. The last two functions classify a finished exception by its states alone.
 */
#include "db/OdbcDiagnostics.h"

#include "db/OdbcConnectString.h"
#include "support/TextCodec.h"

#include <sqlext.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

struct DiagRecord {
    std::string state;
    long native = 0;
    std::string origin;
    std::string message;
};

// Drivers and the driver manager put their names in brackets before the message:
// "[unixODBC][FreeTDS][SQL Server]Unable to connect". That part is the origin.
void SplitOrigin(DiagRecord& record)
{
    // `end` moves past one whole "[...]" group at a time: in the example above it goes 0, 10, 19,
    // 31, and the message keeps what follows. A '[' that is never closed stays in the message.
    std::size_t end = 0;
    while (end < record.message.size() && record.message[end] == '[') {
        const std::size_t close = record.message.find(']', end);
        if (close == std::string::npos)
            break;
        end = close + 1;
    }
    record.origin = record.message.substr(0, end);
    record.message.erase(0, end);
    while (!record.message.empty() && (record.message.back() == '\n' || record.message.back() == '\r'))
        record.message.pop_back();
}

// The driver's text in the system's GBK.
std::string InGbk(const std::string& text, const std::string& charset)
{
    return charset == "GBK" ? text : ConvertShown(text, charset.c_str(), "GBK");
}

std::vector<DiagRecord> ReadRecords(SQLSMALLINT handleType, SQLHANDLE handle, const std::string& charset)
{
    constexpr SQLSMALLINT kMaxRecords = 64;
    std::vector<DiagRecord> records;
    if (handle == SQL_NULL_HANDLE)
        return records;
    for (SQLSMALLINT number = 1; number <= kMaxRecords; ++number) {
        // Five characters of SQLSTATE and the terminator.
        std::array<SQLCHAR, 6> state{};
        SQLINTEGER native = 0;
        std::vector<SQLCHAR> message(1024);
        SQLSMALLINT length = 0;
        SQLRETURN result = SQLGetDiagRec(handleType, handle, number, state.data(), &native, message.data(),
                                         static_cast<SQLSMALLINT>(message.size()), &length);
        // The length reported is that of the full text without its terminator, so 1024 already
        // means a cut in a buffer of 1024. Asking for the same number again returns the same
        // record, this time into length + 1 bytes.
        if (result == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(message.size())) {
            message.resize(static_cast<std::size_t>(length) + 1);
            result = SQLGetDiagRec(handleType, handle, number, state.data(), &native, message.data(),
                                   static_cast<SQLSMALLINT>(message.size()), &length);
        }
        if (!SQL_SUCCEEDED(result))
            break;
        const std::size_t size =
            std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)), message.size() - 1);
        DiagRecord record;
        const auto* stateText = reinterpret_cast<const char*>(state.data());
        record.state.assign(stateText, strnlen(stateText, state.size() - 1));
        record.native = native;
        record.message.assign(reinterpret_cast<const char*>(message.data()), size);
        // If the reported length takes in a NUL, the text stops at the first one; without one,
        // find gives npos and min keeps the size.
        record.message.resize(std::min(record.message.size(), record.message.find('\0')));
        record.message = InGbk(record.message, charset);
        SplitOrigin(record);
        records.push_back(std::move(record));
    }
    return records;
}

std::string StateLine(const std::string& state, long native, const std::string& origin)
{
    return "State:" + state + ",Native:" + std::to_string(native) + ",Origin:" + origin;
}

std::string JoinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

}  // namespace

CDBException OdbcError(SQLRETURN result, SQLSMALLINT handleType, SQLHANDLE handle, const OdbcErrorContext& context)
{
    const std::string driverOrigin = "[" + context.driver + "]";
    std::vector<std::string> messages;
    std::vector<std::string> lines;
    std::vector<SqlState> states;
    for (const DiagRecord& record : ReadRecords(handleType, handle, context.charset)) {
        messages.push_back(RemovePasswordValues(record.message));
        lines.push_back(RemovePasswordValues(
            StateLine(record.state, record.native, record.origin.empty() ? driverOrigin : record.origin)));
        states.push_back(SqlState::FromText(record.state));
    }
    const bool anyState = std::any_of(states.begin(), states.end(), [](const SqlState& s) { return !s.empty(); });
    // Also reached with a null handle, for which ReadRecords returns nothing.
    if (messages.empty()) {
        messages.push_back(RemovePasswordValues(context.fallback));
        lines.push_back(StateLine("", 0, driverOrigin));
        states.emplace_back();
    } else if (!anyState && !context.stateless.empty()) {
        // This message has no partner in `lines` or `states`, which stay at one entry per record.
        messages.push_back(RemovePasswordValues(context.stateless));
    }
    return CDBException(JoinLines(messages), static_cast<short>(result), JoinLines(lines), std::move(states));
}

bool HasDiagnosticState(SQLSMALLINT handleType, SQLHANDLE handle, SqlState state)
{
    // Only the states are compared, so "GBK" is passed to leave the texts unconverted. The next
    // ODBC call on the handle may replace its records, so this has to be asked before making one.
    const std::vector<DiagRecord> records = ReadRecords(handleType, handle, "GBK");
    return std::any_of(records.begin(), records.end(),
                       [&](const DiagRecord& record) { return SqlState::FromText(record.state) == state; });
}

CDBException LayerError(const std::string& text, SqlState state, const OdbcErrorContext& context)
{
    return CDBException(RemovePasswordValues(text), SQL_ERROR,
                        RemovePasswordValues(StateLine(std::string(state.text()), 0, "[" + context.driver + "]")),
                        {state});
}

bool StatementWasCancelled(const CDBException& e)
{
    return e.HasState(SqlStates::kTimeoutExpired) || e.HasState(SqlStates::kCancelled) ||
           e.HasState(SqlStates::kQueryCanceled);
}

bool ConnectionWasLost(const CDBException& e)
{
    // The class is the first two characters: 08001 and 08S01 match, an empty state does not. A
    // LayerError given 08001, as DriverConnectString throws, counts too.
    return std::any_of(e.m_states.begin(), e.m_states.end(),
                       [](const SqlState& state) { return state.text().substr(0, 2) == "08"; });
}
