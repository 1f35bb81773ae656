#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace zarvel::app {

// The settings file as plain INI text: "[section]" lines, then "key=value" lines. Every line of
// the file is kept as it was (comments, unknown keys and sections, the order), so writing a few
// keys leaves the rest of the file untouched. Section and key names compare without regard to
// letter case; the first occurrence of a key wins. Values are the text after the first "=", as
// written (no trimming here: the load rules trim where they say so).
class IniFile {
public:
    // What reading found, for the caller to report.
    struct ReadResult {
        bool existed = false;
        // Set when some lines were not UTF-8 and were read as Windows-1251 instead.
        bool decodedAsLegacy = false;
        // Those lines, counted from 1.
        QList<int> legacyLines;
    };

    IniFile() = default;

    // Reads the file. A missing file reads as empty. Raises zarvel::Error when the file exists and
    // cannot be read, so that nobody writes over a file whose keys were never seen. Without a
    // byte-order mark the encoding is decided line by line: a line that is valid UTF-8 is UTF-8,
    // any other is read as Windows-1251 and written back with its own bytes unless setValue
    // replaces it. Byte-order marks at the start of any line are dropped (left there by files
    // joined together), with or without a mark at the start of the file.
    ReadResult read(const QString &path);
    // Parses the bytes of a file, deciding the encoding as read() does (tests, fuzzing).
    ReadResult parse(const QByteArray &bytes);
    // Parses text as if read from a file (tests, fuzzing).
    void setText(const QString &text);

    std::optional<QString> value(const QString &section, const QString &key) const;
    // Replaces the key's line in place, or adds it at the end of its section (the section is added
    // at the end of the file when missing). The value must hold no line break (see isStorable).
    void setValue(const QString &section, const QString &key, const QString &value);

    // A value that can be stored and read back unchanged: no CR, LF or other line separator.
    static bool isStorable(const QString &value);

    // The whole text, lines joined by the file's own line end (CR LF for a new file on Windows,
    // LF elsewhere), ending with a line end.
    QString text() const;
    // The bytes write() writes.
    QByteArray bytes() const;
    // Writes the file atomically (QSaveFile) in UTF-8 without a byte-order mark. Raises
    // zarvel::Error with the system's reason when it cannot; the old file then stays intact.
    void write(const QString &path) const;

    const QStringList &lines() const { return m_lines; }

private:
    // Index range [begin, end) of the lines of the first section named `section`; nothing when absent.
    struct Range {
        int header;
        int end;
    };
    std::optional<Range> findSection(const QString &section) const;
    static std::optional<QString> sectionName(const QString &line);
    static bool keyOf(const QString &line, QString *key, QString *value);

    QStringList m_lines;
    // Per line: the original bytes of a line whose encoding was guessed, written back as they were.
    std::vector<std::optional<QByteArray>> m_guessed;
    QString m_lineEnd;
};

} // namespace zarvel::app
