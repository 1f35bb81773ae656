#pragma once

// The numbers of the cashier report: the values the reader delivered, shown as the window writes
// them, and the amounts the report computes, as exact fixed-point values.

#include "receipt/money.h"

#include <QChar>
#include <QString>

namespace zarvel::cashdb {

using receipt::Money;

// The text of a number column (numberText) read as a fixed-point value with four decimals; throws
// zarvel::ConvertError when the text is not one (an infinite or far too large value).
Money readerNumberMoney(double value);

// price × quantity in kopecks: the exact product rounded to two decimals, a half going to the even
// neighbour (3 × 12,5 = 37,5; 0,5 × 0,05 = 0,02). Throws zarvel::ConvertError when out of range.
Money amountInKopecks(Money price, Money quantity);

// A number of a report line: a value the reader delivered, shown as its text, or a fixed-point
// value the report computed.
class CashNumber {
public:
    static CashNumber fromReader(double v)
    {
        CashNumber n;
        n.m_reader = v;
        return n;
    }
    static CashNumber fromMoney(Money m)
    {
        CashNumber n;
        n.m_fixed = m.raw();
        n.m_isFixed = true;
        return n;
    }
    QString text(QChar separator) const;

private:
    union {
        double m_reader = 0;
        qint64 m_fixed;
    };
    bool m_isFixed = false;
};

} // namespace zarvel::cashdb
