#include "receipt/codelists.h"

namespace zarvel::receipt {

namespace {

QStringList entriesOf(std::initializer_list<const char *> texts)
{
    QStringList list;
    list.reserve(qsizetype(texts.size()));
    for (const char *t : texts)
        list.append(QString::fromUtf8(t));
    return list;
}

const char *const kNames[] = {"cb_type_check", "cb_type_raschet", "cb_sposob",
                              "cb_nds",        "cb_predmet",      "cb_sno"};

} // namespace

QString listName(ListId id)
{
    return QString::fromLatin1(kNames[int(id)]);
}

std::optional<ListId> listByName(const QString &name)
{
    for (ListId id : kAllLists) {
        if (name == QLatin1String(kNames[int(id)]))
            return id;
    }
    return std::nullopt;
}

const QStringList &listEntries(ListId id)
{
    static const QStringList typeCheck = entriesOf({
        "1 - Чек прихода",
        "2 - Чек возврата прихода",
        "4 - Чек расхода",
        "5 - Чек возврата расхода",
        "7 - Чек коррекции прихода",
        "8 - Чек коррекции возврата прихода",
        "9 - Чек коррекции расхода",
        "10 - Чек коррекции возврата расхода",
    });
    static const QStringList typeRaschet = entriesOf({
        "0 - Нет",
        "1 - Предоплата 100%",
        "2 - Предоплата",
        "3 - Аванс",
        "4 - Полный расчет",
        "5 - Частичный расчет и кредит",
        "6 - Передача в кредит",
        "7 - Оплата кредита",
        "",
    });
    static const QStringList sposob = entriesOf({
        "0 - Наличными",
        "1 - Безналичными",
        "2 - Предварительная оплата (аванс)",
        "3 - Последующая оплата (кредит)",
        "4 - Иная форма оплаты (встречное представление)",
        "5 - Тип оплаты 6",
        "6 - Тип оплаты 7",
        "7 - Тип оплаты 8",
        "8 - Тип оплаты 9",
        "9 - Тип оплаты 10",
    });
    static const QStringList nds = entriesOf({
        "0 - По отделу",
        "2 - 10%",
        "4 - 10/110",
        "5 - 0%",
        "6 - Не облагается",
        "7 - 20%(18%)",
        "8 - 20/120(18/118)",
        "",
        // The rates of 2025 (simplified tax system with VAT) and 2026, after every older entry so
        // that a stored entry number keeps its meaning; the number is the vendor's tax type.
        "9 - 5%",
        "10 - 7%",
        "11 - 5/105",
        "12 - 7/107",
        "13 - 22%",
        "14 - 22/122",
    });
    static const QStringList predmet = entriesOf({
        "0 - Без типа",
        "1 - Товар",
        "2 - Подакцизный товар",
        "3 - Работа",
        "4 - Услуга",
        "5 - Ставка азартной игры",
        "6 - Выигрыш азартной игры",
        "7 - Лотерейный билет",
        "8 - Выигрыш лотереи",
        "9 -  Предоставление РИД",
        "10 - Платеж",
        "11 - Агентское вознаграждение",
        "12 - Выплата",
        "13 - Иной предмет расчета",
        "14 - Имущественное право",
        "15 - Внереализационный доход",
        "16 - Иные платежи и взносы",
        "17 - Торговый сбор",
        "18 - Курортный сбор",
        "19 - Залог",
        "20 - Расход",
        "21 - Взносы на ОПС ИП",
        "22 - Взносы на ОПС",
        "23 - Взносы на ОМС ИП",
        "24 - Взносы на ОМС",
        "25 - Взносы на ОСС",
        "26 - Платеж казино",
    });
    static const QStringList sno = entriesOf({
        "1 - Общая",
        "2 - Упрощенная доход",
        "4 - Упрощенная доход минус расход",
        "8 - Единый налог на вмененный доход",
        "16 - Единый сельскохозяйственный налог",
        "32 - Патентная система налогообложения",
    });
    switch (id) {
    case ListId::cb_type_check:
        return typeCheck;
    case ListId::cb_type_raschet:
        return typeRaschet;
    case ListId::cb_sposob:
        return sposob;
    case ListId::cb_nds:
        return nds;
    case ListId::cb_predmet:
        return predmet;
    case ListId::cb_sno:
        break;
    }
    return sno;
}

CodeList::CodeList(QStringList entries, int itemIndex, QString text)
    : m_entries(std::move(entries)), m_itemIndex(itemIndex), m_text(std::move(text))
{
}

CodeList CodeList::initial(ListId id)
{
    const QStringList &entries = listEntries(id);
    switch (id) {
    case ListId::cb_type_check:
        return CodeList(entries, -1, QStringLiteral("1-Чек прихода"));
    case ListId::cb_type_raschet:
        return CodeList(entries, entry::RaschetFull, entries[entry::RaschetFull]);
    case ListId::cb_sposob:
        return CodeList(entries, entry::SposobCash, entries[entry::SposobCash]);
    case ListId::cb_nds:
        return CodeList(entries, entry::NdsNone, entries[entry::NdsNone]);
    case ListId::cb_predmet:
        return CodeList(entries, entry::PredmetGoods, entries[entry::PredmetGoods]);
    case ListId::cb_sno:
        break;
    }
    return CodeList(entries, -1, QStringLiteral("0 - По умолчанию"));
}

bool CodeList::setItemIndex(int index)
{
    if (index == -1) {
        m_itemIndex = -1;
        m_text.clear();
        return true;
    }
    if (index < 0 || index >= count())
        return false;
    m_itemIndex = index;
    m_text = m_entries[index];
    return true;
}

void CodeList::setText(const QString &text)
{
    m_text = text;
    m_itemIndex = int(m_entries.indexOf(text));
}

std::optional<int> paymentObjectCode(const QString &cell)
{
    const qsizetype blank = cell.indexOf(QLatin1Char(' '));
    if (blank < 0)
        return std::nullopt;
    const QString head = cell.trimmed().left(blank + 1).trimmed();
    bool ok = false;
    const int code = head.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return code;
}

std::optional<int> paymentMethodCode(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || t[0] < QLatin1Char('0') || t[0] > QLatin1Char('9'))
        return std::nullopt;
    return t[0].unicode() - '0';
}

} // namespace zarvel::receipt
