#include "api/jsonduplicates.h"

#include <QSet>
#include <vector>

namespace zarvel::api {

namespace {

struct Level {
    bool object = false;
    QSet<QString> keys;
    QString path;       // of this object or array
    QString key;        // object: the key whose value comes next
    qsizetype index = 0; // array: the place of the value that comes next
    bool expectKey = true;
};

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The string that starts at json[i] ('"'), decoded; `i` ends after its closing quote. Nothing
// when it does not end.
std::optional<QString> readString(QByteArrayView json, qsizetype &i)
{
    QByteArray utf8;
    QString out;
    ++i;
    while (i < json.size()) {
        const char c = json[i];
        if (c == '"') {
            ++i;
            return out + QString::fromUtf8(utf8);
        }
        if (c != '\\') {
            utf8 += c;
            ++i;
            continue;
        }
        if (i + 1 >= json.size())
            return std::nullopt;
        const char e = json[i + 1];
        i += 2;
        if (e != 'u') {
            const char plain = e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e == 'b' ? '\b' : e == 'f' ? '\f' : e;
            utf8 += plain;
            continue;
        }
        if (i + 4 > json.size())
            return std::nullopt;
        int unit = 0;
        for (int k = 0; k < 4; ++k) {
            const int d = hexDigit(json[i + k]);
            if (d < 0)
                return std::nullopt;
            unit = unit * 16 + d;
        }
        i += 4;
        out += QString::fromUtf8(utf8);
        utf8.clear();
        out += QChar(char16_t(unit)); // surrogate halves come one after the other, as in the text
    }
    return std::nullopt;
}

QString childPath(const Level &level)
{
    if (level.object)
        return level.path.isEmpty() ? level.key : level.path + QLatin1Char('.') + level.key;
    return level.path + QStringLiteral("[%1]").arg(level.index);
}

} // namespace

std::optional<QString> firstDuplicateKey(QByteArrayView json)
{
    std::vector<Level> levels;
    qsizetype i = 0;
    while (i < json.size()) {
        const char c = json[i];
        if (c == '{' || c == '[') {
            Level next;
            next.object = c == '{';
            next.path = levels.empty() ? QString() : childPath(levels.back());
            levels.push_back(std::move(next));
            ++i;
        } else if (c == '}' || c == ']') {
            if (levels.empty())
                return std::nullopt;
            levels.pop_back();
            ++i;
        } else if (c == ',') {
            if (levels.empty())
                return std::nullopt;
            if (levels.back().object)
                levels.back().expectKey = true;
            else
                ++levels.back().index;
            ++i;
        } else if (c == '"') {
            const std::optional<QString> text = readString(json, i);
            if (!text)
                return std::nullopt;
            if (!levels.empty() && levels.back().object && levels.back().expectKey) {
                Level &level = levels.back();
                level.key = *text;
                level.expectKey = false;
                if (level.keys.contains(*text))
                    return childPath(level);
                level.keys.insert(*text);
            }
        } else {
            ++i; // blanks, ':', numbers, true, false, null
        }
    }
    return std::nullopt;
}

} // namespace zarvel::api
