#pragma once
#include <cstddef>
#include <string>

// The statements the restore runs, as a script: for each of the eleven tables in the
// restore's order, the DELETE and the INSERT of every built-in row in one transaction,
// between `begin` and `commit` (psql: "BEGIN;\n", "COMMIT;\n").
struct RestoreScript {
    std::string text;        // GBK, statements ending in ";\n"
    std::size_t statements;  // DELETEs and INSERTs, without BEGIN and COMMIT
};

RestoreScript BuiltInRestoreScript(const std::string& begin, const std::string& commit);
