#pragma once
#include <cstddef>
#include <string>

// The statements the restore runs, as a psql script: for each of the eleven tables in the
// restore's order, the DELETE and the INSERT of every built-in row in one transaction.
struct RestoreScript {
    std::string text;        // GBK, statements ending in ";\n"
    std::size_t statements;  // DELETEs and INSERTs, without BEGIN and COMMIT
};

RestoreScript BuiltInRestoreScript();
