#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace zarvel::fiscal {

// An amount passed to or from the register: quantity, price, sum or VAT, a fixed-point value with
// four decimals (a signed count of ten-thousandths). The register link keeps its own small type so
// that it does not depend on the receipt library; printing converts with `fromUnits(money.raw())`.
class Amount {
public:
    static constexpr qint64 kScale = 10000;

    constexpr Amount() = default;
    static constexpr Amount fromUnits(qint64 tenThousandths) { return Amount(tenThousandths); }
    static constexpr Amount fromWhole(qint64 whole) { return Amount(whole * kScale); }

    constexpr qint64 units() const { return m_units; }

    // "12.5", "-0.0001", "3": the shortest decimal text with '.' and at most four decimals.
    QString toString() const;
    // The same with at least two decimals, as a receipt shows sums: "12.50", "3.00".
    QString toMoneyString() const;
    // Reads "12", "12.5", "-0.0001" (with '.' and at most four decimals); nothing for any other text
    // or a value out of range.
    static std::optional<Amount> fromString(const QString &text);

    // qty × price rounded half away from zero to whole kopecks, as the register sums a position.
    // Nothing when the product does not fit.
    static std::optional<Amount> positionSum(Amount quantity, Amount price);

    friend constexpr bool operator==(Amount a, Amount b) { return a.m_units == b.m_units; }
    friend constexpr auto operator<=>(Amount a, Amount b) { return a.m_units <=> b.m_units; }
    friend constexpr Amount operator+(Amount a, Amount b) { return Amount(a.m_units + b.m_units); }
    friend constexpr Amount operator-(Amount a, Amount b) { return Amount(a.m_units - b.m_units); }
    Amount &operator+=(Amount b)
    {
        m_units += b.m_units;
        return *this;
    }

private:
    explicit constexpr Amount(qint64 units) : m_units(units) {}
    qint64 m_units = 0;
};

} // namespace zarvel::fiscal
