#pragma once
#include "settings/Settings.h"
#include "db/CDBException.h"
#include "db/CDatabase.h"

#include <string>

// The exception a statement raises on this connection, to build the box a failure shows.
CDBException FailureOf(CDatabase& db, const std::string& sql);
CDBException FailureOf(const ConnectionSettings& settings, const std::string& sql);
// The exception opening a connection with these settings raises.
CDBException ConnectFailureOf(const ConnectionSettings& settings);

// The box of a failed statement: "<title>!\n<statement>\n<error>\n<code>\n<state>\n".
std::string StatementErrorBox(const std::string& titleUtf8, const std::string& statement, const CDBException& e);
