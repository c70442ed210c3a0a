#include "migrate/CTableReader.h"

#include "db/CRecordset.h"
#include "migrate/CSqlBuilder.h"

#include <utility>
#include <vector>

CTableReader::CTableReader(CDatabase& source, std::string table, CFieldArray columns, std::string select)
    : m_source(source), m_table(std::move(table)), m_columns(std::move(columns)), m_select(std::move(select)),
      m_thread([this](std::stop_token stop) { Run(stop); })
{
}

void CTableReader::Run(std::stop_token stop)
{
    CRecordset records(&m_source);
    try {
        try {
            records.Open(m_select);
        } catch (const CDBException& e) {
            m_queue.Push({SourceItem::openFailed, {}, e, {}}, stop);
            return;
        }
        try {
            ReadRecords(records, stop);
        } catch (const CDBException& e) {
            records.Close();
            m_queue.Push({SourceItem::readFailed, {}, e, {}}, stop);
        }
    } catch (...) {
        records.Close();
        m_queue.Push({SourceItem::crashed, {}, {}, std::current_exception()}, stop);
    }
}

void CTableReader::ReadRecords(CRecordset& records, std::stop_token stop)
{
    const short columns = static_cast<short>(m_columns.size());
    std::vector<bool> text;
    std::string value;
    while (!records.IsEOF()) {
        for (short i = static_cast<short>(text.size()); i < columns; ++i)
            text.push_back(records.IsCharacterField(i));
        CSqlBuilder insert;
        insert.AddTable(m_table);
        for (short i = 0; i < columns; ++i) {
            value.assign(1, '0');  // "0", written so GCC 12 raises no false -Wrestrict
            bool isNull = false;
            records.GetFieldValue(i, value, isNull);
            // The Access driver reads an empty text as NULL, and text columns on the server are
            // often NOT NULL: a NULL text goes in as ''. Any other NULL stays NULL, since ''
            // there is refused or becomes 0 or 1900-01-01 on SQL Server.
            const std::string& column = m_columns[static_cast<std::size_t>(i)];
            if (isNull && !text[static_cast<std::size_t>(i)])
                insert.AddNullValue(column);
            else
                insert.AddValue(column, value);
        }
        if (!m_queue.Push({SourceItem::insert, insert.BuildInsert(), {}, {}}, stop))
            return;
        records.MoveNext();
    }
    records.Close();
    m_queue.Push({SourceItem::end, {}, {}, {}}, stop);
}
