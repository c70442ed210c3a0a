#pragma once
#include <string>
#include <string_view>
#include <vector>

// Builds one JSON document for scripts and monitoring, indented for a reader. Text of the
// system (GBK) and the tool's own text (UTF-8) both come out as UTF-8; a byte that does not
// convert is shown as the text \xNN, never dropped. The caller pairs every Begin with its End
// and gives a Key before each member of an object.
class CJsonWriter {
public:
    CJsonWriter& BeginObject();
    CJsonWriter& EndObject();
    CJsonWriter& BeginArray();
    CJsonWriter& EndArray();
    CJsonWriter& Key(std::string_view utf8);
    CJsonWriter& String(std::string_view utf8);
    CJsonWriter& GbkString(std::string_view gbk);
    CJsonWriter& Number(long long value);
    CJsonWriter& Bool(bool value);
    CJsonWriter& Null();

    // The document so far, ending in a line feed once the outermost value is complete.
    const std::string& Text() const { return m_text; }

private:
    void BeforeValue();
    CJsonWriter& Open(char bracket);
    CJsonWriter& Close(char bracket);
    void Quoted(std::string_view utf8);

    std::string m_text;
    std::vector<int> m_counts;  // members written so far, one entry per open container
    bool m_afterKey = false;
};
