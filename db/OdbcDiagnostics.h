#pragma once
#include "db/CDBException.h"

#include <sql.h>

#include <string>

// What a failure report needs besides the driver's records: the driver's name for the
// origin, the text to give when the driver leaves no record, the line to add when its
// records carry no SQLSTATE (mdbtools does both), and the character set its records come in.
struct OdbcErrorContext {
    std::string driver;
    std::string fallback;
    std::string stateless;
    std::string charset = "GBK";
};

// Every diagnostic record of `handle`, gathered into one exception, its text in GBK: a byte
// that does not convert from the context's character set is shown as \xNN. A password value that a
// record echoes from the connection string is cut out of each record on its own, so an echo
// cut short at the end of one record takes nothing from the next.
CDBException OdbcError(SQLRETURN result, SQLSMALLINT handleType, SQLHANDLE handle, const OdbcErrorContext& context);

// Whether one of the diagnostic records of the last call on `handle` carries `state` (a warning
// of a call that succeeded, such as 01004 on a value read in chunks).
bool HasDiagnosticState(SQLSMALLINT handleType, SQLHANDLE handle, SqlState state);

// A failure the layer finds itself (no driver involved), with an ODBC state of its choice;
// password values are cut out of it too.
CDBException LayerError(const std::string& text, SqlState state, const OdbcErrorContext& context);

// Whether a statement failed because it was cancelled or ran out of time rather than for
// what it does: ODBC's HYT00 (timeout) and HY008 (cancelled, also the layer's refusal after
// CancelStatements), and PostgreSQL's 57014, which psqlODBC passes on for both. Running it
// again would only wait again.
bool StatementWasCancelled(const CDBException& e);

// Whether a record says that the connection failed or is gone (SQLSTATE class 08), rather
// than that the server refused what it was asked.
bool ConnectionWasLost(const CDBException& e);
