#pragma once
#include "db/CDBException.h"
#include "migrate/BoundedQueue.h"
#include "support/CFieldArray.h"

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class CDatabase;
class CRecordset;

// What the reader hands on, in the order of the source: the INSERT of one record, the
// failure that ended the reading, or the end of the table. `readFailed`: a field of the
// current record could not be read; `moveFailed`: moving to the next record failed, a
// database error that is the caller's to handle; `countFailed`: the count of the table's
// records could not be taken; `damaged`: the table was read to its end, but fewer or more
// records came than the file says the table holds.
struct SourceItem {
    enum Kind { insert, openFailed, readFailed, moveFailed, countFailed, crashed, damaged, end };
    Kind kind = end;
    std::string statement;              // insert; countFailed: the count's SELECT
    std::optional<CDBException> error;  // openFailed, readFailed, moveFailed, countFailed
    std::exception_ptr crash;           // crashed: anything else the reading threw
    long stored = 0;                    // damaged: the records the file says the table holds
    long read = 0;                      // damaged: the records that could be read
};

// Reads one table of the source on a thread of its own and turns each record into the
// INSERT that copies it, while the caller writes the ones before it. The source connection
// belongs to that thread until the reader is destroyed, which stops and joins it.
class CTableReader {
public:
    static constexpr std::size_t kQueuedStatements = 1024;

    // `select` reads exactly `columns` of `table`, in that order.
    CTableReader(CDatabase& source, std::string table, CFieldArray columns, std::string select);
    ~CTableReader() = default;
    CTableReader(const CTableReader&) = delete;
    CTableReader& operator=(const CTableReader&) = delete;

    // The next item; after anything but an insert there is none.
    SourceItem Next() { return m_queue.Pop(); }

private:
    void Run(const std::stop_token& stop);
    // The item that ends the table, after the inserts; none when `stop` came first.
    std::optional<SourceItem> ReadTable(CRecordset& records, const std::stop_token& stop);
    std::string InsertOf(CRecordset& records, std::vector<bool>& text);
    long StoredCount(const std::string& count);

    CDatabase& m_source;
    const std::string m_table;
    const CFieldArray m_columns;
    const std::string m_select;
    BoundedQueue<SourceItem> m_queue{kQueuedStatements};
    std::jthread m_thread;  // last: it starts once everything it reads is in place
};
