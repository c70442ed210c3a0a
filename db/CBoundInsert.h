#pragma once
#include "db/TableColumn.h"

#include <memory>
#include <string>
#include <vector>

class CDatabase;

// Inserts kept rows into one table: every value is a parameter bound with its column's own
// SQL type (text as its bytes, binary kinds as bytes, NULL apart from ''), never part of
// the statement's text. Identity columns take the values given (IdentityInsertFor). Where
// the server is far away, one prepared INSERT carries several rows (BoundRowsPerStatement),
// so a refused row may fail a later Insert or Finish: the owner's transaction then rolls
// back. Throws CDBException.
class CBoundInsert {
public:
    // Column names come from the server's own description and are quoted as identifiers.
    CBoundInsert(CDatabase& database, const std::string& table, const std::vector<TableColumn>& columns);
    ~CBoundInsert();
    CBoundInsert(const CBoundInsert&) = delete;
    CBoundInsert& operator=(const CBoundInsert&) = delete;

    // `row` holds a value (or NULL) for every column, in their order.
    void Insert(const TableRow& row);
    // Inserts the rows still waiting; then a server that had to be told to take identity
    // values is told to stop (the destructor does only that, ignoring a failure).
    void Finish();

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};
