#include "gui/CQtText.h"

#include "support/TextCodec.h"

namespace {

// Bytes of the character at `pos`: two for a lead byte with a byte after it, else one.
std::size_t CharWidth(std::string_view gbk, std::size_t pos)
{
    const auto lead = static_cast<unsigned char>(gbk[pos]);
    return lead >= 0x81 && lead <= 0xFE && pos + 1 < gbk.size() ? 2 : 1;
}

}  // namespace

QString FromGbk(std::string_view gbk)
{
    if (const auto utf8 = GbkToUtf8(gbk))
        return QString::fromStdString(*utf8);
    // Character by character, so one bad byte costs one replacement and no more.
    QString text;
    for (std::size_t pos = 0; pos < gbk.size();) {
        std::size_t width = CharWidth(gbk, pos);
        auto piece = GbkToUtf8(gbk.substr(pos, width));
        if (!piece && width == 2) {
            width = 1;
            piece = GbkToUtf8(gbk.substr(pos, width));
        }
        text += piece ? QString::fromStdString(*piece) : QString(QChar::ReplacementCharacter);
        pos += width;
    }
    return text;
}

std::optional<std::string> ToGbk(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // A lone surrogate becomes a replacement character in UTF-8: refuse it like any
    // other character GBK lacks.
    if (QString::fromUtf8(utf8) != text)
        return std::nullopt;
    return Utf8ToGbk(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

std::string CutGbk(std::string_view gbk, std::size_t limit)
{
    std::size_t end = 0;
    while (end < gbk.size() && end + CharWidth(gbk, end) <= limit)
        end += CharWidth(gbk, end);
    return std::string(gbk.substr(0, end));
}
