#pragma once
#include "db/CDBException.h"

#include <sql.h>

#include <string>
#include <vector>

// What a failure report needs besides the driver's records: the driver's name for the
// origin, the passwords that must not appear, the text to give when the driver leaves no
// record, and the line to add when its records carry no SQLSTATE (mdbtools does both).
struct OdbcErrorContext {
    std::string driver;
    std::vector<std::string> secrets;
    std::string fallback;
    std::string stateless;
};

// Every diagnostic record of `handle`, gathered into one exception.
CDBException OdbcError(SQLRETURN result, SQLSMALLINT handleType, SQLHANDLE handle, const OdbcErrorContext& context);

// A failure the layer finds itself (no driver involved), with an ODBC state of its choice.
CDBException LayerError(const std::string& text, const char* state, const OdbcErrorContext& context);
