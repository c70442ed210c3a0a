#include "seed/CSeedTable.h"

#include "seed/EmbeddedResource.h"

#include "db/CDBException.h"
#include "db/CDatabase.h"
#include "db/CDbTransaction.h"
#include "db/CRehearsal.h"
#include "db/CServerLock.h"
#include "db/CStatementBatch.h"
#include "support/Format.h"
#include "support/Messages.h"
#include "support/Tokenizer.h"
#include "support/UserInterface.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Every piece of the text at the separator, as PieceCount and Piece see them, in one pass.
std::vector<std::string_view> SplitPieces(std::string_view text, std::string_view separator)
{
    std::vector<std::string_view> pieces;
    std::size_t position = 0;
    for (;;) {
        const std::size_t match = FindSeparator(text, separator, position);
        if (match == std::string_view::npos) {
            pieces.push_back(text.substr(position));
            return pieces;
        }
        pieces.push_back(text.substr(position, match - position));
        position = match + separator.size();
    }
}

// The box of a database error; `subject` is the statement that failed, or the table whose
// transaction did.
std::string DatabaseErrorBox(Msg format, const std::string& subject, const CDBException& e)
{
    return FormatText(MsgText(format).c_str(), subject.c_str(), e.m_strError.c_str(), e.m_nRetCode,
                      e.m_strStateNativeOrigin.c_str());
}

}  // namespace

CSeedTable::CSeedTable() : CSeedTable(std::string(kSeedDataType), kSeedDataId) {}

CSeedTable::CSeedTable(std::string resType, int resId)
    : m_fieldSep(","), m_sectionMark("[table]\r\n"), m_lineSep("\r\n"), m_sourceType(std::move(resType)),
      m_sourceId(resId)
{
}

CSeedTable::CSeedTable(std::string text) : CSeedTable() { m_sourceText = std::move(text); }

int CSeedTable::ClearSelection()
{
    m_selection.clear();
    return kResultOk;
}

int CSeedTable::AddSelection(std::string value)
{
    m_selection.push_back(std::move(value));
    return kResultOk;
}

std::string_view CSeedTable::SourceText()
{
    if (m_sourceText)
        return *m_sourceText;
    m_resType = m_sourceType;
    m_resId = m_sourceId;
    LoadResourceText();
    return m_data != nullptr ? std::string_view(m_data, m_dataSize) : std::string_view();
}

int CSeedTable::ExtractSection()
{
    const std::string_view text = SourceText();
    m_sectionText.clear();
    if (m_selection.size() != 1 && m_selection.size() != 2)
        return kResultFailed;
    // The text before the first marker is searched like a section; the first match wins.
    for (const std::string_view section : SplitPieces(text, m_sectionMark)) {
        const bool found = m_selection.size() == 1 ? TakeWholeTable(section) : TakeKeyedRows(section);
        if (found)
            return kResultOk;
    }
    return kResultFailed;
}

std::vector<std::string> CSeedTable::SectionNames()
{
    std::vector<std::string> names;
    for (const std::string_view section : SplitPieces(SourceText(), m_sectionMark)) {
        const auto lines = SplitPieces(section, m_lineSep);
        if (lines.size() < 2 || lines[0].empty())
            continue;
        if (std::find(names.begin(), names.end(), lines[0]) == names.end())
            names.emplace_back(lines[0]);
    }
    return names;
}

// Name line, header and every row, trimmed, blank lines dropped.
bool CSeedTable::TakeWholeTable(std::string_view section)
{
    const auto lines = SplitPieces(section, m_lineSep);
    if (lines.size() < 2 || lines[0] != m_selection[0])
        return false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string line = TrimText(lines[i]);
        if (line.empty())
            continue;
        if (i != 0)
            m_sectionText += m_lineSep;
        m_sectionText += line;
    }
    return true;
}

// Name line and header as they stand, then the rows whose first value is the key.
bool CSeedTable::TakeKeyedRows(std::string_view section)
{
    const auto lines = SplitPieces(section, m_lineSep);
    if (lines.size() < 3 || lines[0] != m_selection[0])
        return false;
    m_sectionText.append(lines[0]).append(m_lineSep).append(lines[1]);
    for (std::size_t i = 2; i < lines.size(); ++i) {
        const std::string line = TrimText(lines[i]);
        if (line.empty())
            continue;
        const std::size_t end = FindSeparator(line, m_fieldSep);
        if (TrimText(std::string_view(line).substr(0, end)) == m_selection[1])
            m_sectionText.append(m_lineSep).append(line);
    }
    return true;
}

std::string CSeedTable::DeleteStatement(const std::string& header) const
{
    if (m_selection.size() == 1)
        return "DELETE FROM " + m_selection[0] + " ";
    return "DELETE FROM " + m_selection[0] + " WHERE " + Piece(header, m_fieldSep, 0) + "='" +
           DoubleQuotes(m_selection[1]) + "'";
}

// The INSERT of each row after the header, several to a round trip where the driver allows.
// 1 when every row went in; else, after the box of the first failure (the caller's
// transaction then rolls back), -1 a row with the wrong number of values, -5 a row the
// database refused.
int CSeedTable::InsertRows(const std::vector<std::string_view>& lines, std::size_t fieldCount,
                           const std::string& insertPrefix)
{
    CStatementBatch batch(*m_db);
    std::optional<std::string> wrongRow;
    try {
        for (std::size_t d = 2; d < lines.size(); ++d) {
            std::string row = TrimText(lines[d]);
            const auto values = SplitPieces(row, m_fieldSep);
            if (values.size() != fieldCount) {
                wrongRow = std::move(row);
                break;
            }
            std::string insert = insertPrefix;
            for (std::size_t i = 0; i < values.size(); ++i)
                insert.append(i == 0 ? "'" : ",'").append(DoubleQuotes(values[i])).append("'");
            insert += ')';
            batch.Add(std::move(insert));
        }
        batch.Flush();  // a row before a wrong one may be refused first
    } catch (const CDBException& e) {
        AfxMessageBox(DatabaseErrorBox(Msg::insertError, batch.FailedStatement(), e));
        m_failedStatement = batch.FailedStatement();
        m_errorText = e.m_strError;
        return kResultTableFailed;
    }
    if (wrongRow) {
        AfxMessageBox(FormatText(MsgText(Msg::rowError).c_str(), m_selection[0].c_str(), insertPrefix.c_str(),
                                 wrongRow->c_str()));
        return kResultFailed;
    }
    return kResultOk;
}

int CSeedTable::LoadTable()
{
    m_failedStatement.clear();
    m_errorText.clear();
    const auto lines = SplitPieces(m_sectionText, m_lineSep);
    // Without a name line and a header there is nothing to replace the rows with: say so
    // rather than empty the table or send the database an empty statement.
    if (lines.size() < 2 || (m_selection.size() != 1 && m_selection.size() != 2)) {
        AfxMessageBox(FormatText(MsgText(Msg::noSection).c_str(), m_selection.empty() ? "" : m_selection[0].c_str()));
        return kResultFailed;
    }
    const std::string& table = m_selection[0];
    const std::size_t fieldCount = SplitPieces(lines[1], m_fieldSep).size();
    const std::string header = TrimText(lines[1]);
    const std::string insertPrefix = "INSERT INTO " + table + "(" + header + ") VALUES(";
    const std::string deleteStatement = DeleteStatement(header);

    // Whatever stops the table, a failure or a bad row, rolls its transaction back. A
    // transaction that cannot begin (nor wait for the run's lock of changes) is said to be
    // that: the DELETE was never sent.
    std::optional<CDbTransaction> transaction;
    try {
        transaction.emplace(*m_db, m_runLock);
    } catch (const CDBException& e) {
        AfxMessageBox(DatabaseErrorBox(Msg::beginError, table, e));
        m_errorText = e.m_strError;
        return kResultTableFailed;
    }
    try {
        m_db->ExecuteSQL(deleteStatement);
    } catch (const CDBException& e) {
        AfxMessageBox(DatabaseErrorBox(Msg::deleteError, deleteStatement, e));
        m_failedStatement = deleteStatement;
        m_errorText = e.m_strError;
        return kResultTableFailed;
    }
    const int inserted = InsertRows(lines, fieldCount, insertPrefix);
    if (inserted != kResultOk)
        return inserted;
    if (m_rehearsal != nullptr)
        m_rehearsal->InsteadOfCommit(*m_db, {table});
    else
        transaction->Commit();
    return kResultOk;
}
