#pragma once

// Record filter expressions of the table reader: comparisons of a column with a constant, joined by
// "and", "or", "not" and parentheses, as in "ChequeNumber=5", "ChequeNumber = 5" or
// "Name = 'Milk*'" (a trailing '*' in a text compares the beginning only).

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace zarvel::cashdb {

class ParadoxFilter {
public:
    enum class ColumnClass { Number, Text, Logical, Other };
    struct Column {
        int index = -1; // -1: no such column
        ColumnClass kind = ColumnClass::Other;
    };
    using ColumnLookup = std::function<Column(const QString &name)>;
    using ValueOf = std::function<QVariant(int column)>;

    ParadoxFilter();
    ~ParadoxFilter();
    ParadoxFilter(ParadoxFilter &&) noexcept;
    ParadoxFilter &operator=(ParadoxFilter &&) noexcept;

    // Parses `text` against the table's columns. Throws zarvel::Error when it does not parse or
    // names a column the table does not have.
    static ParadoxFilter parse(const QString &text, const ColumnLookup &lookup);

    bool isEmpty() const { return !m_root; }
    // A record passes when the expression holds for it; a comparison with a null value fails.
    bool accepts(const ValueOf &value) const;

    struct Node;

private:
    std::unique_ptr<Node> m_root;
};

} // namespace zarvel::cashdb
