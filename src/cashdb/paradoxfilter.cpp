#include "cashdb/paradoxfilter.h"

#include "core/error.h"

#include <cmath>

namespace zarvel::cashdb {

struct ParadoxFilter::Node {
    enum class Kind { Or, And, Not, Compare };
    enum class Op { Eq, Ne, Lt, Le, Gt, Ge };
    Kind kind = Kind::Compare;
    std::unique_ptr<Node> left, right;
    int column = -1;
    ColumnClass columnClass = ColumnClass::Other;
    Op op = Op::Eq;
    QVariant constant; // double, QString or bool
};

namespace {

using Node = ParadoxFilter::Node;

class Parser {
public:
    Parser(const QString &text, const ParadoxFilter::ColumnLookup &lookup) : m_text(text), m_lookup(lookup) {}

    std::unique_ptr<Node> parse()
    {
        auto root = parseOr();
        skipSpace();
        if (m_pos != m_text.size())
            fail(QStringLiteral("unexpected \"%1\"").arg(m_text.mid(m_pos)));
        return root;
    }

private:
    [[noreturn]] void fail(const QString &why) const
    {
        throw Error(QStringLiteral("Filter expression \"%1\" is not valid: %2").arg(m_text, why));
    }

    void skipSpace()
    {
        while (m_pos < m_text.size() && m_text.at(m_pos).isSpace())
            ++m_pos;
    }

    static bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

    // A keyword stands alone: "and" in "andrew" is a name.
    bool takeKeyword(QLatin1StringView word)
    {
        skipSpace();
        const qsizetype end = m_pos + word.size();
        if (end > m_text.size() ||
            QStringView(m_text).mid(m_pos, word.size()).compare(word, Qt::CaseInsensitive) != 0)
            return false;
        if (end < m_text.size() && isNameChar(m_text.at(end)))
            return false;
        m_pos = end;
        return true;
    }

    bool take(QChar c)
    {
        skipSpace();
        if (m_pos < m_text.size() && m_text.at(m_pos) == c) {
            ++m_pos;
            return true;
        }
        return false;
    }

    std::unique_ptr<Node> binary(Node::Kind kind, std::unique_ptr<Node> l, std::unique_ptr<Node> r)
    {
        auto n = std::make_unique<Node>();
        n->kind = kind;
        n->left = std::move(l);
        n->right = std::move(r);
        return n;
    }

    std::unique_ptr<Node> parseOr()
    {
        auto node = parseAnd();
        while (takeKeyword(QLatin1StringView("or")))
            node = binary(Node::Kind::Or, std::move(node), parseAnd());
        return node;
    }

    std::unique_ptr<Node> parseAnd()
    {
        auto node = parseFactor();
        while (takeKeyword(QLatin1StringView("and")))
            node = binary(Node::Kind::And, std::move(node), parseFactor());
        return node;
    }

    std::unique_ptr<Node> parseFactor()
    {
        if (++m_depth > 64)
            fail(QStringLiteral("nested too deeply"));
        auto node = parseNestedFactor();
        --m_depth;
        return node;
    }

    std::unique_ptr<Node> parseNestedFactor()
    {
        if (takeKeyword(QLatin1StringView("not")))
            return binary(Node::Kind::Not, parseFactor(), nullptr);
        if (take(QLatin1Char('('))) {
            auto node = parseOr();
            if (!take(QLatin1Char(')')))
                fail(QStringLiteral("missing \")\""));
            return node;
        }
        return parseComparison();
    }

    QString parseName()
    {
        skipSpace();
        if (take(QLatin1Char('['))) {
            const qsizetype end = m_text.indexOf(QLatin1Char(']'), m_pos);
            if (end < 0)
                fail(QStringLiteral("missing \"]\""));
            const QString name = m_text.mid(m_pos, end - m_pos);
            m_pos = end + 1;
            return name;
        }
        const qsizetype begin = m_pos;
        while (m_pos < m_text.size() && isNameChar(m_text.at(m_pos)))
            ++m_pos;
        if (m_pos == begin || m_text.at(begin).isDigit())
            fail(QStringLiteral("a column name is expected"));
        return m_text.mid(begin, m_pos - begin);
    }

    Node::Op parseOperator()
    {
        skipSpace();
        const QStringView rest = QStringView(m_text).mid(m_pos);
        struct {
            const char *text;
            Node::Op op;
        } const ops[] = {{"<>", Node::Op::Ne}, {"<=", Node::Op::Le}, {">=", Node::Op::Ge},
                         {"=", Node::Op::Eq},  {"<", Node::Op::Lt},  {">", Node::Op::Gt}};
        for (const auto &o : ops) {
            const QLatin1StringView t(o.text);
            if (rest.startsWith(t)) {
                m_pos += t.size();
                return o.op;
            }
        }
        fail(QStringLiteral("a comparison is expected"));
    }

    QVariant parseConstant()
    {
        skipSpace();
        if (m_pos < m_text.size() && m_text.at(m_pos) == QLatin1Char('\'')) {
            QString value;
            ++m_pos;
            for (;;) {
                if (m_pos >= m_text.size())
                    fail(QStringLiteral("unterminated text"));
                const QChar c = m_text.at(m_pos++);
                if (c == QLatin1Char('\'')) {
                    if (m_pos < m_text.size() && m_text.at(m_pos) == QLatin1Char('\'')) {
                        value += c;
                        ++m_pos;
                        continue;
                    }
                    return value;
                }
                value += c;
            }
        }
        if (takeKeyword(QLatin1StringView("true")))
            return true;
        if (takeKeyword(QLatin1StringView("false")))
            return false;
        const qsizetype begin = m_pos;
        if (m_pos < m_text.size() &&
            (m_text.at(m_pos) == QLatin1Char('-') || m_text.at(m_pos) == QLatin1Char('+')))
            ++m_pos;
        while (m_pos < m_text.size() && (m_text.at(m_pos).isDigit() || m_text.at(m_pos) == QLatin1Char('.')))
            ++m_pos;
        // A number ends where the expression or a name-free character begins: "5abc" is no number.
        if (m_pos < m_text.size() && isNameChar(m_text.at(m_pos)))
            fail(QStringLiteral("a constant is expected"));
        bool ok = false;
        const double value = m_text.mid(begin, m_pos - begin).toDouble(&ok);
        if (!ok || !std::isfinite(value))
            fail(QStringLiteral("a constant is expected"));
        return value;
    }

    std::unique_ptr<Node> parseComparison()
    {
        if (++m_comparisons > 256)
            fail(QStringLiteral("too many comparisons"));
        const QString name = parseName();
        const ParadoxFilter::Column column = m_lookup(name);
        if (column.index < 0)
            fail(QStringLiteral("no column \"%1\"").arg(name));
        auto node = std::make_unique<Node>();
        node->kind = Node::Kind::Compare;
        node->column = column.index;
        node->columnClass = column.kind;
        node->op = parseOperator();
        node->constant = parseConstant();
        const auto type = node->constant.typeId();
        const bool fits = (column.kind == ParadoxFilter::ColumnClass::Number && type == QMetaType::Double) ||
                          (column.kind == ParadoxFilter::ColumnClass::Text && type == QMetaType::QString) ||
                          (column.kind == ParadoxFilter::ColumnClass::Logical && type == QMetaType::Bool);
        if (!fits)
            fail(QStringLiteral("type mismatch for column \"%1\"").arg(name));
        return node;
    }

    const QString &m_text;
    const ParadoxFilter::ColumnLookup &m_lookup;
    qsizetype m_pos = 0;
    int m_depth = 0;
    int m_comparisons = 0;
};

template <typename T> bool compare(Node::Op op, const T &a, const T &b)
{
    switch (op) {
    case Node::Op::Eq:
        return a == b;
    case Node::Op::Ne:
        return a != b;
    case Node::Op::Lt:
        return a < b;
    case Node::Op::Le:
        return a <= b;
    case Node::Op::Gt:
        return a > b;
    case Node::Op::Ge:
        return a >= b;
    }
    return false;
}

bool evaluate(const Node &n, const ParadoxFilter::ValueOf &valueOf)
{
    switch (n.kind) {
    case Node::Kind::Or:
        return evaluate(*n.left, valueOf) || evaluate(*n.right, valueOf);
    case Node::Kind::And:
        return evaluate(*n.left, valueOf) && evaluate(*n.right, valueOf);
    case Node::Kind::Not:
        return !evaluate(*n.left, valueOf);
    case Node::Kind::Compare:
        break;
    }
    const QVariant value = valueOf(n.column);
    if (value.isNull())
        return false;
    switch (n.columnClass) {
    case ParadoxFilter::ColumnClass::Number:
        return compare(n.op, value.toDouble(), n.constant.toDouble());
    case ParadoxFilter::ColumnClass::Logical:
        return compare(n.op, value.toBool(), n.constant.toBool());
    case ParadoxFilter::ColumnClass::Text: {
        const QString text = value.toString();
        const QString pattern = n.constant.toString();
        if ((n.op == Node::Op::Eq || n.op == Node::Op::Ne) && pattern.endsWith(QLatin1Char('*'))) {
            const bool starts = text.startsWith(QStringView(pattern).chopped(1));
            return n.op == Node::Op::Eq ? starts : !starts;
        }
        return compare(n.op, text, pattern);
    }
    case ParadoxFilter::ColumnClass::Other:
        break;
    }
    return false;
}

} // namespace

ParadoxFilter::ParadoxFilter() = default;
ParadoxFilter::~ParadoxFilter() = default;
ParadoxFilter::ParadoxFilter(ParadoxFilter &&) noexcept = default;
ParadoxFilter &ParadoxFilter::operator=(ParadoxFilter &&) noexcept = default;

ParadoxFilter ParadoxFilter::parse(const QString &text, const ColumnLookup &lookup)
{
    ParadoxFilter filter;
    if (!text.trimmed().isEmpty())
        filter.m_root = Parser(text, lookup).parse();
    return filter;
}

bool ParadoxFilter::accepts(const ValueOf &value) const
{
    return !m_root || evaluate(*m_root, value);
}

} // namespace zarvel::cashdb
