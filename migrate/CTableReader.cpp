#include "migrate/CTableReader.h"

#include "db/CRecordset.h"
#include "migrate/CSqlBuilder.h"

#include <charconv>
#include <utility>

namespace {

SourceItem Failed(SourceItem::Kind kind, const CDBException& e, std::string statement = {})
{
    return {kind, std::move(statement), e, {}};
}

}  // namespace

CTableReader::CTableReader(CDatabase& source, std::string table, CFieldArray columns, std::string select)
    : m_source(source), m_table(std::move(table)), m_columns(std::move(columns)), m_select(std::move(select)),
      m_thread([this](const std::stop_token& stop) { Run(stop); })
{
}

void CTableReader::Run(const std::stop_token& stop)
{
    CRecordset records(&m_source);
    try {
        std::optional<SourceItem> last = ReadTable(records, stop);
        records.Close();
        if (last)
            m_queue.Push(std::move(*last), stop);
    } catch (...) {
        records.Close();
        m_queue.Push({SourceItem::crashed, {}, {}, std::current_exception()}, stop);
    }
}

// Each step that can fail has its own item, so that the caller treats a failed move to the
// next record, which the migration does not handle, apart from a field that cannot be read.
std::optional<SourceItem> CTableReader::ReadTable(CRecordset& records, const std::stop_token& stop)
{
    try {
        records.Open(m_select);
    } catch (const CDBException& e) {
        return Failed(SourceItem::openFailed, e);
    }
    std::vector<bool> text;
    long read = 0;
    while (!records.IsEOF()) {
        std::string insert;
        try {
            insert = InsertOf(records, text);
        } catch (const CDBException& e) {
            return Failed(SourceItem::readFailed, e);
        }
        if (!m_queue.Push({SourceItem::insert, std::move(insert), {}, {}}, stop))
            return std::nullopt;
        ++read;
        try {
            records.MoveNext();
        } catch (const CDBException& e) {
            return Failed(SourceItem::moveFailed, e);
        }
    }
    records.Close();
    // mdbtools passes over data pages it cannot make sense of, with a warning on its standard
    // error only, and ends the table normally. The count kept in the table's definition still
    // says what the table holds.
    const std::string count = "SELECT COUNT(*) FROM " + m_table;
    long stored = 0;
    try {
        stored = StoredCount(count);
    } catch (const CDBException& e) {
        return Failed(SourceItem::countFailed, e, count);
    }
    if (stored != read)
        return SourceItem{SourceItem::damaged, {}, {}, {}, stored, read};
    return SourceItem{SourceItem::end, {}, {}, {}};
}

// The INSERT that copies the current record; `text` learns which columns hold text.
std::string CTableReader::InsertOf(CRecordset& records, std::vector<bool>& text)
{
    const short columns = static_cast<short>(m_columns.size());
    for (short i = static_cast<short>(text.size()); i < columns; ++i)
        text.push_back(records.IsCharacterField(i));
    CSqlBuilder insert;
    insert.AddTable(m_table);
    std::string value;
    for (short i = 0; i < columns; ++i) {
        value.assign(1, '0');  // "0", written so GCC 12 raises no false -Wrestrict
        bool isNull = false;
        records.GetFieldValue(i, value, isNull);
        // The Access driver reads an empty text as NULL, and text columns on the server are
        // often NOT NULL: a NULL text goes in as ''. Any other NULL stays NULL, since '' there
        // is refused or becomes 0 or 1900-01-01 on SQL Server.
        const std::string& column = m_columns[static_cast<std::size_t>(i)];
        if (isNull && !text[static_cast<std::size_t>(i)])
            insert.AddNullValue(column);
        else
            insert.AddValue(column, value);
    }
    return insert.BuildInsert();
}

long CTableReader::StoredCount(const std::string& count)
{
    CRecordset records(&m_source);
    records.Open(count);
    std::string value;
    bool isNull = false;
    if (!records.IsEOF())
        records.GetFieldValue(0, value, isNull);
    records.Close();
    long stored = -1;
    if (!isNull)
        std::from_chars(value.data(), value.data() + value.size(), stored);
    return stored;
}
