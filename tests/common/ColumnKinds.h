#pragma once
#include "settings/Settings.h"
#include "common/TestDatabase.h"

#include <map>
#include <string>
#include <vector>

// The eleven tables a run may change, as the restore orders them.
std::vector<std::string> ElevenTables();

// Columns of every kind a server may hold, added to the demo tables beside the columns the
// jobs write (which never write these): text with the GBK trail bytes 5C 5B 7B 7C 7D, ''
// beside NULL, integers at their limits, numeric(18,4) with every digit set, money (SQLite:
// a decimal), a date, timestamps with fractions, a boolean, bytes with 00 in them, a text
// longer than one read, and where the server has one an identity column it numbers itself;
// each written with the database's types (TestDb().kinds). Two rows of operator use them,
// and the table `tables` (which only the restore writes) holds two rows; the other tables
// are empty.
void ApplyKindsSchema(const ConnectionSettings& settings);

// Every row of every one of the eleven tables, sorted, as the driver reads them as text.
using TablesDump = std::map<std::string, std::vector<Row>>;
TablesDump DumpTables(const ConnectionSettings& settings);
// The table and the first of its rows that differ, for failure messages.
std::string FirstDifference(const TablesDump& expected, const TablesDump& actual);
