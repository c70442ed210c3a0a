#pragma once
#include <string>

// An SQLite file read where the migration reads system.csb, through the SQLite ODBC driver:
// mdbtools never fails a fetch (it ends a table at a page it cannot read), and an SQLite view
// can fail on any chosen record. StepAPI makes the driver fetch row by row, so the failure
// comes with the fetch of that record, not when the query opens.

// The connection string of such a source.
std::string StandInConnectString(const std::string& database);

// A driver registration in `dir` (for ODBCSYSINI, with ODBCINSTINI=odbcinst.ini): "SQL Server"
// as the tests have it, and under the Access driver's name the SQLite driver reading
// `database`. The driver is registered under a file name the program does not recognise, so
// it gets the Access connection string as written; it finds `database` through the data
// source '' that string names (odbc.ini in `dir`).
void RegisterStandInAccessDriver(const std::string& dir, const std::string& database);
