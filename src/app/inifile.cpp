/*
 * Keeps a settings file as a list of text lines, and for each line the original bytes when that
 * line could only be read as Windows-1251, and writes it back with every untouched line as it was.
 * read opens the file and hands its bytes to parse. parse either decodes the whole file through
 * its byte-order mark and setText, or decodes each line on its own. sectionName, keyOf and
 * findSection locate text for value and setValue, which work only on m_lines. m_guessed must stay
 * exactly as long as m_lines, because bytes() and setValue index it by line; write then saves the
 * output of bytes().
 */
#include "app/inifile.h"

#include "core/error.h"
#include "core/syncfolder.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>

namespace zarvel::app {

namespace {

// The line end used for a file that has none of its own, such as an empty or one-line file, or
// text given to setText without any LF.
QString nativeLineEnd()
{
#ifdef Q_OS_WIN
    return QStringLiteral("\r\n");
#else
    return QStringLiteral("\n");
#endif
}

// The characters isStorable refuses in a value: CR and LF, which parse and setText split lines on,
// and also NEL, VT, FF and the Unicode line and paragraph separators.
bool isLineBreak(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2028) || c == QChar(0x2029) ||
           c == QChar(0x0085) || c == QChar(0x000B) || c == QChar(0x000C);
}

// A byte-order mark at the start of a line is no part of it: a file with a mark of its own
// appended to another leaves one there, invisible in an editor. The per-line UTF-8 decoder drops
// one already; a whole-file decoder keeps those after the first. Dropping them in both keeps
// "\uFEFF[section]" a section either way, and a written file starts with no mark of its own.
void dropLeadingMarks(QString &line)
{
    qsizetype n = 0;
    while (n < line.size() && line.at(n) == QChar(0xFEFF))
        ++n;
    line.remove(0, n);
}

} // namespace

IniFile::ReadResult IniFile::read(const QString &path)
{
    ReadResult result;
    QFile file(path);
    // setText empties the lines and sets the native line end, so an object reused for a missing
    // file keeps nothing from an earlier read.
    if (!file.exists()) {
        setText(QString());
        return result;
    }
    result.existed = true;
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Не удалось прочитать файл настроек %1: %2")
                        .arg(QDir::toNativeSeparators(path), file.errorString()));
    // The error check after readAll throws rather than parse part of a file that a later write
    // would then cut down to that part.
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Не удалось прочитать файл настроек %1: %2")
                        .arg(QDir::toNativeSeparators(path), file.errorString()));
    // parse fills m_lines and m_guessed; only its encoding findings are copied, since existed is
    // decided here.
    const ReadResult parsed = parse(bytes);
    result.decodedAsLegacy = parsed.decodedAsLegacy;
    result.legacyLines = parsed.legacyLines;
    return result;
}

IniFile::ReadResult IniFile::parse(const QByteArray &bytes)
{
    ReadResult result;

    // A byte-order mark names the encoding of the whole file (Notepad writes one). Otherwise each
    // line is UTF-8 when it is valid UTF-8; a line that is not was most likely written by hand in
    // the Windows code page.
    const std::optional<QStringConverter::Encoding> bom = QStringConverter::encodingForData(bytes);
    // With a mark the whole file is decoded at once and no line is guessed, so on write every line
    // goes out as UTF-8 with no mark, even for a UTF-16 file.
    if (bom) {
        QStringDecoder decoder(*bom);
        setText(decoder(bytes));
        return result;
    }

    // The first CR LF or LF found decides the one written: "a\r\nb\nc" is written back with CR LF
    // after every line, since bytes() joins all lines with m_lineEnd.
    m_lineEnd = bytes.contains("\r\n") ? QStringLiteral("\r\n")
                : bytes.contains('\n') ? QStringLiteral("\n")
                                       : nativeLineEnd();
    m_lines.clear();
    m_guessed.clear();
    QByteArray normalized = bytes;
    // CR LF must become LF before lone CRs do; in the other order "a\r\nb" would split into "a",
    // "" and "b".
    normalized.replace("\r\n", "\n");
    normalized.replace('\r', '\n');
    QList<QByteArray> lines = normalized.split('\n');
    // Input that ends with a line end splits into one empty last piece: "a\nb\n" gives "a", "b",
    // "" and keeps two lines; empty input keeps none.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // Created once for all lines. isValid is false when Qt has no such codec; a line that is not
    // UTF-8 then keeps its UTF-8 replacement characters and is written back as UTF-8.
    QStringDecoder legacy("windows-1251");
    for (const QByteArray &line : lines) {
        // A fresh stateless decoder for each line, so hasError speaks of this line alone and no
        // partial sequence runs into the next line.
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        QString decoded = utf8(line);
        std::optional<QByteArray> guessed;
        if (utf8.hasError() && legacy.isValid()) {
            decoded = legacy(line);
            // Keeping the raw bytes lets bytes() write the line back byte for byte unless setValue
            // replaces it.
            guessed = line;
            result.decodedAsLegacy = true;
            // Numbered from 1 by the count of lines already stored: the third line reports 3.
            result.legacyLines.append(int(m_lines.size()) + 1);
        }
        dropLeadingMarks(decoded);
        m_lines.append(decoded);
        // One entry per line, in step with m_lines, even when nothing was guessed.
        m_guessed.push_back(std::move(guessed));
    }
    return result;
}

void IniFile::setText(const QString &text)
{
    // The same line-end and splitting rules as parse, applied to text already decoded; every line
    // is marked as not guessed, so all lines are written as UTF-8.
    m_lineEnd = text.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n")
                : text.contains(QLatin1Char('\n'))   ? QStringLiteral("\n")
                                                     : nativeLineEnd();
    m_lines.clear();
    m_guessed.clear();
    // Non-empty text always splits into at least one piece, which makes last() below well defined.
    if (text.isEmpty())
        return;
    QString normalized = text;
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    m_lines = normalized.split(QLatin1Char('\n'));
    if (m_lines.last().isEmpty())
        m_lines.removeLast();
    for (QString &line : m_lines)
        dropLeadingMarks(line);
    m_guessed.assign(size_t(m_lines.size()), std::nullopt);
}

std::optional<QString> IniFile::sectionName(const QString &line)
{
    // "  [ Main ]  " gives "Main"; "[]" gives an empty name; "[a" and "a]" are not headers.
    const QString t = line.trimmed();
    if (t.size() >= 2 && t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']')))
        return t.mid(1, t.size() - 2).trimmed();
    return std::nullopt;
}

bool IniFile::keyOf(const QString &line, QString *key, QString *value)
{
    const QString t = line.trimmed();
    // Comment lines are never keys, even with an "=" in them.
    if (t.isEmpty() || t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#')))
        return false;
    // The "=" is searched on the untrimmed line, so the value keeps any spaces after it: "a = b"
    // gives key "a" and value " b", and "a=b=c" gives value "b=c".
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    *key = line.left(eq).trimmed();
    if (value)
        *value = line.mid(eq + 1);
    // A line such as "=x" has an "=" but an empty key, so it counts as no key line.
    return !key->isEmpty();
}

std::optional<IniFile::Range> IniFile::findSection(const QString &section) const
{
    // Only the first header of that name counts; keys in a repeated section are never read or
    // changed.
    for (int i = 0; i < m_lines.size(); ++i) {
        const std::optional<QString> name = sectionName(m_lines[i]);
        if (!name || name->compare(section, Qt::CaseInsensitive) != 0)
            continue;
        int end = i + 1;
        // The section ends at the next header or at the end of the file; comments and blank lines
        // before that belong to it.
        while (end < m_lines.size() && !sectionName(m_lines[end]))
            ++end;
        return Range{i, end};
    }
    return std::nullopt;
}

std::optional<QString> IniFile::value(const QString &section, const QString &key) const
{
    const std::optional<Range> range = findSection(section);
    if (!range)
        return std::nullopt;
    // Starts after the header; the first matching key wins, so a repeated key below it is ignored.
    for (int i = range->header + 1; i < range->end; ++i) {
        QString k, v;
        if (keyOf(m_lines[i], &k, &v) && k.compare(key, Qt::CaseInsensitive) == 0)
            return v;
    }
    return std::nullopt;
}

bool IniFile::isStorable(const QString &value)
{
    return std::none_of(value.begin(), value.end(), isLineBreak);
}

void IniFile::setValue(const QString &section, const QString &key, const QString &value)
{
    Q_ASSERT(isStorable(value));
    const QString line = key + QLatin1Char('=') + value;
    std::optional<Range> range = findSection(section);
    if (!range) {
        // A blank line separates the new section from earlier text, unless the file is empty or
        // already ends with a blank line.
        if (!m_lines.isEmpty() && !m_lines.last().trimmed().isEmpty()) {
            m_lines.append(QString());
            m_guessed.emplace_back();
        }
        m_lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
        m_lines.append(line);
        // One entry each for the header and the key line keeps m_guessed as long as m_lines.
        m_guessed.emplace_back();
        m_guessed.emplace_back();
        return;
    }
    int lastKey = range->header;
    for (int i = range->header + 1; i < range->end; ++i) {
        QString k;
        if (!keyOf(m_lines[i], &k, nullptr))
            continue;
        if (k.compare(key, Qt::CaseInsensitive) == 0) {
            // Replacing the line drops any guessed bytes, so the changed line is written in UTF-8.
            m_lines[i] = line;
            m_guessed[size_t(i)].reset();
            return;
        }
        // lastKey follows the last key line, so trailing comments and blank lines stay after the
        // new key. With the header at 4, keys at 5 and 6, a blank at 7 and the next header at 8,
        // the new line goes to 7. With no keys it goes right after the header.
        lastKey = i;
    }
    m_lines.insert(lastKey + 1, line);
    m_guessed.insert(m_guessed.begin() + lastKey + 1, std::nullopt);
}

QString IniFile::text() const
{
    QString out;
    for (const QString &line : m_lines)
        out += line + m_lineEnd;
    return out;
}

QByteArray IniFile::bytes() const
{
    // New and changed lines in UTF-8; a line whose encoding was guessed keeps its own bytes.
    QByteArray out;
    // m_lineEnd is only ever CR LF or LF, so Latin-1 converts it exactly.
    const QByteArray lineEnd = m_lineEnd.toLatin1();
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const std::optional<QByteArray> &guessed = m_guessed[size_t(i)];
        out += guessed ? *guessed : m_lines[i].toUtf8();
        out += lineEnd;
    }
    return out;
}

void IniFile::write(const QString &path) const
{
    // QSaveFile writes a temporary file and replaces the target only on commit; when fail throws
    // before that, the uncommitted temporary is discarded and the old file stays.
    QSaveFile file(path);
    const auto fail = [&] {
        throw Error(QStringLiteral("Не удалось записать файл настроек %1: %2")
                        .arg(QDir::toNativeSeparators(path), file.errorString()));
    };
    if (!file.open(QIODevice::WriteOnly))
        fail();
    const QByteArray bytes = this->bytes();
    // A short write counts as a failure too.
    if (file.write(bytes) != bytes.size())
        fail();
    if (!file.commit())
        fail();
    syncFolderOf(path); // the replacing rename survives a power cut
}

} // namespace zarvel::app
