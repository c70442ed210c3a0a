/*
 * Appends JSON text piece by piece to one string, with the punctuation worked out from what came
 * before. Each value and key first passes through BeforeValue, which uses the stack m_counts (one
 * member count per open container) for commas and indentation, and m_afterKey to keep a value on
 * its key's line. Open and Close push and pop that stack, so Begin and End calls must pair.
 */
#include "support/CJsonWriter.h"

#include "support/TextCodec.h"

#include <cstdio>

void CJsonWriter::BeforeValue()
{
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_counts.empty())
        return;
    // The first member gets a line feed alone, later ones a comma before it. The second member of
    // the outermost object starts with ",\n" and two spaces.
    m_text += m_counts.back()++ > 0 ? ",\n" : "\n";
    m_text.append(2 * m_counts.size(), ' ');
}

CJsonWriter& CJsonWriter::Open(char bracket)
{
    BeforeValue();
    m_text += bracket;
    m_counts.push_back(0);
    return *this;
}

CJsonWriter& CJsonWriter::Close(char bracket)
{
    // Read before the pop. An empty container closes on its own line as {} or [], and the smaller
    // stack aligns any other bracket with the line that opened it.
    const bool empty = m_counts.back() == 0;
    m_counts.pop_back();
    if (!empty) {
        m_text += '\n';
        m_text.append(2 * m_counts.size(), ' ');
    }
    m_text += bracket;
    if (m_counts.empty())
        m_text += '\n';
    return *this;
}

CJsonWriter& CJsonWriter::BeginObject() { return Open('{'); }
CJsonWriter& CJsonWriter::EndObject() { return Close('}'); }
CJsonWriter& CJsonWriter::BeginArray() { return Open('['); }
CJsonWriter& CJsonWriter::EndArray() { return Close(']'); }

CJsonWriter& CJsonWriter::Key(std::string_view utf8)
{
    BeforeValue();
    Quoted(utf8);
    m_text += ": ";
    // The key has been counted as the member, so the value after it must not add a comma or be
    // counted again.
    m_afterKey = true;
    return *this;
}

CJsonWriter& CJsonWriter::String(std::string_view utf8)
{
    BeforeValue();
    Quoted(utf8);
    return *this;
}

CJsonWriter& CJsonWriter::GbkString(std::string_view gbk) { return String(ConvertShown(gbk, "GBK", "UTF-8")); }

CJsonWriter& CJsonWriter::Number(long long value)
{
    BeforeValue();
    m_text += std::to_string(value);
    return *this;
}

CJsonWriter& CJsonWriter::Bool(bool value)
{
    BeforeValue();
    m_text += value ? "true" : "false";
    return *this;
}

CJsonWriter& CJsonWriter::Null()
{
    BeforeValue();
    m_text += "null";
    return *this;
}

void CJsonWriter::Quoted(std::string_view utf8)
{
    // Passed through UTF-8 once more, so that a stray byte cannot make the document invalid.
    const std::string text = ConvertShown(utf8, "UTF-8", "UTF-8");
    m_text += '"';
    for (const char c : text) {
        switch (c) {
        case '"':
            m_text += "\\\"";
            break;
        case '\\':
            m_text += "\\\\";
            break;
        case '\n':
            m_text += "\\n";
            break;
        case '\r':
            m_text += "\\r";
            break;
        case '\t':
            m_text += "\\t";
            break;
        case '\b':
            m_text += "\\b";
            break;
        case '\f':
            m_text += "\\f";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
                m_text += escape;
            } else {
                m_text += c;
            }
        }
    }
    m_text += '"';
}
