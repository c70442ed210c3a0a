#include "migrate/CTableReader.h"

#include "db/CRecordset.h"
#include "migrate/CSqlBuilder.h"

#include <charconv>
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
    long read = 0;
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
        ++read;
        records.MoveNext();
    }
    records.Close();
    // mdbtools passes over data pages it cannot make sense of, with a warning on its standard
    // error only, and ends the table normally. The count kept in the table's definition still
    // says what the table holds.
    if (const long stored = StoredCount(); stored != read) {
        m_queue.Push({SourceItem::damaged, {}, {}, {}, stored, read}, stop);
        return;
    }
    m_queue.Push({SourceItem::end, {}, {}, {}}, stop);
}

long CTableReader::StoredCount()
{
    CRecordset count(&m_source);
    count.Open("SELECT COUNT(*) FROM " + m_table);
    std::string value;
    bool isNull = false;
    if (!count.IsEOF())
        count.GetFieldValue(0, value, isNull);
    count.Close();
    long stored = -1;
    if (!isNull)
        std::from_chars(value.data(), value.data() + value.size(), stored);
    return stored;
}
