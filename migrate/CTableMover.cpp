#include "migrate/CTableMover.h"

#include "migrate/CSqlBuilder.h"
#include "db/CDBException.h"
#include "db/CRecordset.h"
#include "support/Diagnostics.h"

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
    const std::string select = SelectStatement();
    CRecordset records(&m_source);
    try {
        records.Open(select);
    } catch (const CDBException& e) {
        ConsoleTrace("MOVE001 - %s  %d %s\n%s\n", e.m_strError.c_str(), e.m_nRetCode,
                     e.m_strStateNativeOrigin.c_str(), select.c_str());
        m_errorText = e.m_strError;
        return -1;
    }
    const short columns = static_cast<short>(m_columns.size());
    std::string value;
    while (!records.IsEOF()) {
        CSqlBuilder insert;
        insert.AddTable(m_table);
        for (short i = 0; i < columns; ++i) {
            value.assign(1, '0');  // "0", written so GCC 12 raises no false -Wrestrict
            bool isNull = false;
            bool text = false;
            try {
                records.GetFieldValue(i, value, isNull);
                text = records.IsCharacterField(i);
            } catch (const CDBException& e) {
                ConsoleTrace("MOVE002 - %s  %d %s\n", e.m_strError.c_str(), e.m_nRetCode,
                             e.m_strStateNativeOrigin.c_str());
                m_errorText = e.m_strError;
                records.Close();
                return -1;
            }
            // The Access driver reads an empty text as NULL, and text columns on the server are
            // often NOT NULL: a NULL text goes in as ''. Any other NULL stays NULL, since ''
            // there is refused or becomes 0 or 1900-01-01 on SQL Server.
            const std::string& column = m_columns[static_cast<std::size_t>(i)];
            if (isNull && !text)
                insert.AddNullValue(column);
            else
                insert.AddValue(column, value);
        }
        insert.BuildInsert();
        try {
            m_target.ExecuteSQL(insert.GetStatement());
        } catch (const CDBException& e) {
            ConsoleTrace("MOVE003 - Error: %s\n%s\n", e.m_strError.c_str(), insert.GetStatement().c_str());
            LogError("Error: %s\n%s\n", e.m_strError.c_str(), insert.GetStatement().c_str());
            m_errorText = e.m_strError;
            records.Close();
            return -1;
        }
        records.MoveNext();
    }
    records.Close();
    return 1;
}
