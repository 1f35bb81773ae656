#pragma once

#include <QString>

namespace zarvel::receipt {
class ReceiptForm;
}

namespace zarvel::printing {

// Whether a receipt goes past the register: nothing is printed in test mode ("Тестовый режим (без
// ККМ)") or for a receipt whose total (ИТОГО, `e_itogo`) is exactly "0" (a typed "0,00" prints).
// Test mode is named first when both hold.
struct PrintsNothing {
    enum Why { Prints, TestMode, ZeroTotal };
    Why why = Prints;

    explicit operator bool() const { return why != Prints; }
    // Why, as a sale recorded without the register keeps it: "Тестовый режим: чек не передан в
    // ККМ" or "ИТОГО = 0: чек не передан в ККМ"; empty for a receipt that prints.
    QString reason() const;
};

PrintsNothing printsNothing(bool testMode, const QString &total);
PrintsNothing printsNothing(bool testMode, const receipt::ReceiptForm &form);

} // namespace zarvel::printing
