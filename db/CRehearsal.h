#pragma once
#include <string>
#include <vector>

class CDatabase;

// Stands in for the COMMIT of a job's transactions when the run is only rehearsed: where the
// job would commit, the rehearsal looks at what the transaction holds, and nothing is kept.
class CRehearsal {
public:
    virtual ~CRehearsal() = default;

    // Called on the transaction's connection in place of its commit, with the tables the
    // transaction changed. Rolls the transaction back before it returns; throws CDBException
    // where the COMMIT would have been refused (the caller's transaction then rolls back).
    virtual void InsteadOfCommit(CDatabase& database, const std::vector<std::string>& tables) = 0;
};
