#include "cashdb/rmkrecords.h"

#include "core/error.h"

#include <QDir>
#include <QLocale>

#include <cmath>

namespace zarvel::cashdb {

namespace {

// Distinct codes looked up one by one before WareNames reads the rest of the table in one pass.
constexpr int kLookupsBeforeFullRead = 32;

} // namespace

QString tranzTablePath(const QString &dbFolder)
{
    return QDir(dbFolder).filePath(QStringLiteral("TranzT.DB"));
}

QString waresTablePath(const QString &dbFolder)
{
    return QDir(dbFolder).filePath(QStringLiteral("SprT.DB"));
}

TranzRecord readTranzRecord(const ParadoxTable &table)
{
    TranzRecord r;
    r.recNo = table.recNo();
    r.id = table.asInteger(QStringLiteral("ID"));
    r.tranzDate = table.asDate(QStringLiteral("TranzDate"));
    r.tranzTime = table.asTime(QStringLiteral("TranzTime"));
    r.tranzType = int(table.asInteger(QStringLiteral("TranzType")));
    r.chequeNumber = table.asInteger(QStringLiteral("ChequeNumber"));
    r.seller = table.asInteger(QStringLiteral("Seller"));
    r.wareCode = table.asInteger(QStringLiteral("WareCode"));
    r.price = table.asFloat(QStringLiteral("Price"));
    r.quantity = table.asFloat(QStringLiteral("Quantity"));
    r.summ = table.asFloat(QStringLiteral("Summ"));
    r.priceWD = table.asFloat(QStringLiteral("PriceWD"));
    r.summWD = table.asFloat(QStringLiteral("SummWD"));
    r.chequeType = table.asInteger(QStringLiteral("ChequeType"));
    r.info = table.asInteger(QStringLiteral("Info"));
    r.docKindCode = int(table.asInteger(QStringLiteral("DocKindCode")));
    return r;
}

QString numberText(double value, QChar separator)
{
    if (value == 0)
        return QStringLiteral("0"); // also for -0
    QString text = QString::number(value, 'g', 15);
    text.replace(QLatin1Char('.'), separator);
    return text;
}

std::optional<double> readNumberText(const QString &text, QChar separator)
{
    QString t = text.trimmed();
    if (t.isEmpty() || (separator != QLatin1Char('.') && t.contains(QLatin1Char('.'))))
        return std::nullopt;
    t.replace(separator, QLatin1Char('.'));
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

QString quantityText(double value, QChar separator)
{
    QString text;
    if (std::fabs(value) < 1e14) {
        // Ten-thousandths, halfway to even, as the receipt reads a quantity text.
        const auto units = qint64(std::nearbyint(value * 10000.0));
        const qint64 magnitude = units < 0 ? -units : units;
        text = QString::number(magnitude / 10000);
        QString fraction = QStringLiteral("%1").arg(magnitude % 10000, 4, 10, QLatin1Char('0'));
        while (fraction.endsWith(QLatin1Char('0')))
            fraction.chop(1);
        if (!fraction.isEmpty())
            text += separator + fraction;
        if (units < 0)
            text.prepend(QLatin1Char('-'));
        return text;
    }
    text = QString::number(value, 'f', 0); // no fraction survives in a double of this size
    return text;
}

QString MyCase(const QString &text, QChar separator)
{
    const std::optional<double> v = readNumberText(text, separator);
    if (!v)
        return QStringLiteral("0");
    return quantityText(std::fabs(*v), separator);
}

QStringList sg2Row(const TranzRecord &r, QChar separator)
{
    QStringList row;
    row.reserve(Sg2ColumnCount);
    row << QString::number(r.tranzType) << QString::number(r.docKindCode) << QString::number(r.wareCode)
        << numberText(r.price, separator) << numberText(r.quantity, separator)
        << numberText(r.summ, separator) << QString::number(r.info) << QStringLiteral("time1")
        << QString::number(r.chequeNumber) << QString() << numberText(r.priceWD, separator)
        << numberText(r.summWD, separator);
    return row;
}

bool infoSetsPaymentKind(const QString &infoText)
{
    return infoText < QLatin1String("9");
}

std::optional<qint64> parseWholeNumber(const QString &text)
{
    const QString t = text.trimmed();
    bool ok = false;
    const qint64 n = t.toLongLong(&ok);
    if (!ok || t.startsWith(QLatin1Char('+')))
        return std::nullopt;
    return n;
}

// ---- Ware names --------------------------------------------------------------------------------

WareNames::WareNames(QString dbFolder) : m_dbFolder(std::move(dbFolder))
{
}

WareNames::~WareNames() = default;

void WareNames::openTable()
{
    if (m_table)
        return;
    auto table = std::make_unique<ParadoxTable>();
    table->setTableName(waresTablePath(m_dbFolder));
    table->open();
    table->fieldByName(QStringLiteral("Code"));
    table->fieldByName(QStringLiteral("Name"));
    table->setFiltered(true);
    m_table = std::move(table);
}

void WareNames::readAll()
{
    ++m_reads;
    m_table->setFiltered(false);
    for (m_table->first(); !m_table->eof(); m_table->next()) {
        if (m_table->isNull(QStringLiteral("Code")))
            continue;
        const qint64 code = m_table->asInteger(QStringLiteral("Code"));
        if (!m_names.contains(code))
            m_names.insert(code, m_table->asString(QStringLiteral("Name")));
    }
    m_all = true;
}

QString WareNames::storedName(qint64 code)
{
    const auto it = m_names.constFind(code);
    if (it != m_names.cend())
        return *it;
    if (m_all)
        return QString();
    openTable();
    if (m_names.size() >= kLookupsBeforeFullRead) {
        readAll();
        return m_names.value(code);
    }
    ++m_reads;
    m_table->setFilterEquals(QStringLiteral("Code"), code);
    m_table->first();
    const QString name = m_table->eof() ? QString() : m_table->asString(QStringLiteral("Name"));
    m_names.insert(code, name);
    return name;
}

QString GetNameWare(const QString &dbFolder, const QString &code)
{
    const std::optional<qint64> n = parseWholeNumber(code);
    if (!n)
        throw Error(QStringLiteral("\"%1\" is not a valid ware code").arg(code));
    WareNames names(dbFolder);
    return names.name(*n);
}

} // namespace zarvel::cashdb
