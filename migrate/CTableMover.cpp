#include "migrate/CTableMover.h"

#include "migrate/CSqlBuilder.h"
#include "migrate/CTableReader.h"
#include "db/CDBException.h"
#include "db/CStatementBatch.h"
#include "support/Diagnostics.h"
#include "support/Result.h"

#include <exception>
#include <string>

std::string CTableMover::SelectStatement() const
{
    CSqlBuilder select;
    for (const std::string& column : m_columns)
        select.AddColumn(column);
    select.AddTable(m_table);
    // Without columns the box has been shown; the open then fails on what was composed.
    select.BuildSelect();
    return select.GetStatement();
}

int CTableMover::Move()
{
    m_errorText.clear();
    m_failedStatement.clear();
    const std::string select = SelectStatement();
    CStatementBatch batch(m_target);
    CTableReader reader(m_source, m_table, m_columns, select);
    for (;;) {
        SourceItem item = reader.Next();
        if (item.kind == SourceItem::insert) {
            if (!Write(batch, [&] { batch.Add(std::move(item.statement)); }))
                return kResultFailed;
            continue;
        }
        // Whatever ends the table, the records read before it are written first, as they
        // were read first: a row refused among them is the failure to report.
        if (item.kind != SourceItem::crashed && !Write(batch, [&] { batch.Flush(); }))
            return kResultFailed;
        switch (item.kind) {
        case SourceItem::end:
            return kResultOk;
        case SourceItem::openFailed:
            ConsoleTrace("MOVE001 - %s  %d %s\n%s\n", item.error->m_strError.c_str(), item.error->m_nRetCode,
                         item.error->m_strStateNativeOrigin.c_str(), select.c_str());
            m_errorText = item.error->m_strError;
            return kResultFailed;
        case SourceItem::readFailed:
            ConsoleTrace("MOVE002 - %s  %d %s\n", item.error->m_strError.c_str(), item.error->m_nRetCode,
                         item.error->m_strStateNativeOrigin.c_str());
            m_errorText = item.error->m_strError;
            return kResultFailed;
        case SourceItem::moveFailed:
            // Not a failure of this table but of the source: it passes to the caller.
            throw *item.error;
        case SourceItem::countFailed:
            ConsoleTrace("MOVE005 - the records of %s could not be counted: %s  %d %s\n%s\n", m_table.c_str(),
                         item.error->m_strError.c_str(), item.error->m_nRetCode,
                         item.error->m_strStateNativeOrigin.c_str(), item.statement.c_str());
            m_errorText = "the records of table " + m_table + " could not be counted: " + item.error->m_strError;
            return kResultFailed;
        case SourceItem::damaged:
            ConsoleTrace("MOVE004 - %s holds %ld records, %ld could be read\n", m_table.c_str(), item.stored,
                         item.read);
            m_errorText = "system.csb is damaged: table " + m_table + " holds " + std::to_string(item.stored) +
                          " records, " + std::to_string(item.read) + " could be read";
            return kResultFailed;
        case SourceItem::insert:
            break;
        case SourceItem::crashed:
            std::rethrow_exception(item.crash);
        }
    }
}

// Runs `step` on the batch; a statement that fails is traced and logged with its error.
template <typename Step>
bool CTableMover::Write(CStatementBatch& batch, Step step)
{
    try {
        step();
        return true;
    } catch (const CDBException& e) {
        const std::string& statement = batch.FailedStatement();
        ConsoleTrace("MOVE003 - Error: %s\n%s\n", e.m_strError.c_str(), statement.c_str());
        if (m_logFailures)
            LogError("Error: %s\n%s\n", e.m_strError.c_str(), statement.c_str());
        m_errorText = e.m_strError;
        m_failedStatement = statement;
        return false;
    }
}
