/*
 * Gathers the parts of one SQL statement in ordered lists and joins them into m_statement only
 * when a Build method is called. Both kinds of statement share the table list: a SELECT reads from
 * every entry, an INSERT takes the first. Insert columns and values match by position, so each add
 * puts one entry into both lists.
 */
#include "migrate/CSqlBuilder.h"

#include "support/Format.h"
#include "support/Messages.h"
#include "support/Tokenizer.h"
#include "support/UserInterface.h"

namespace {

int Append(CFieldArray& list, std::string entry)
{
    list.push_back(std::move(entry));
    return static_cast<int>(list.size());
}

}  // namespace

int CSqlBuilder::AddColumn(std::string name) { return Append(m_selectColumns, std::move(name)); }

int CSqlBuilder::AddTable(std::string name) { return Append(m_tables, std::move(name)); }

int CSqlBuilder::AddValue(std::string column, const std::string& value)
{
    m_insertValues.push_back("'" + DoubleQuotes(value) + "'");
    return Append(m_insertColumns, std::move(column));
}

int CSqlBuilder::AddNullValue(std::string column)
{
    m_insertValues.push_back("NULL");
    return Append(m_insertColumns, std::move(column));
}

int CSqlBuilder::AddCondition(std::string condition) { return Append(m_conditions, std::move(condition)); }

int CSqlBuilder::AddGroupColumn(std::string name) { return Append(m_groupColumns, std::move(name)); }

int CSqlBuilder::AddOrderColumn(std::string name) { return Append(m_orderColumns, std::move(name)); }

int CSqlBuilder::AddOrderColumn(std::string name, bool ascending)
{
    const int count = Append(m_orderColumns, std::move(name));
    // Fills the gap left by columns added without a direction, so that the new flag lands at its
    // column's index. Two such columns followed by one with false give the flags 1, 1, 0.
    m_ascending.resize(m_orderColumns.size() - 1, 1U);
    m_ascending.push_back(ascending ? 1U : 0U);
    return count;
}

void CSqlBuilder::AppendList(const CFieldArray& list, const char* first, const char* further)
{
    // An empty list adds nothing, not even its keyword, which is how the optional clauses drop
    // out.
    for (std::size_t i = 0; i < list.size(); ++i)
        m_statement += (i == 0 ? first : further) + list[i];
}

void CSqlBuilder::AppendOrdering()
{
    for (std::size_t i = 0; i < m_orderColumns.size(); ++i) {
        // Columns added after the last flagged one have no entry in m_ascending and sort
        // ascending.
        const bool ascending = i >= m_ascending.size() || m_ascending[i] != 0;
        m_statement += (i == 0 ? " ORDER BY " : ",") + m_orderColumns[i] + (ascending ? " ASC" : " DESC");
    }
}

std::string CSqlBuilder::BuildSelect()
{
    m_statement.clear();
    AppendList(m_selectColumns, "SELECT ", ",");
    AppendList(m_tables, " FROM ", ",");
    AppendList(m_conditions, " WHERE ", " AND ");
    AppendList(m_groupColumns, " GROUP BY ", ",");
    AppendOrdering();
    // Checked only after composing, so that the box can show the incomplete statement.
    if (!m_selectColumns.empty() && !m_tables.empty())
        return m_statement;
    AfxMessageBox(FormatText(MsgText(Msg::selectError).c_str(), m_statement.c_str()));
    return "-1";
}

std::string CSqlBuilder::BuildInsert()
{
    // Refused before m_statement is touched, so GetStatement still returns the text composed
    // earlier.
    if (m_insertColumns.empty() || m_insertValues.empty() || m_tables.empty() ||
        m_insertColumns.size() != m_insertValues.size())
        return {};
    m_statement = "INSERT INTO " + m_tables.front() + "(";
    AppendList(m_insertColumns, "", ",");
    m_statement += ") VALUES(";
    AppendList(m_insertValues, "", ",");
    m_statement += ")";
    return m_statement;
}
