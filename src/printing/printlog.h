#pragma once

#include <QString>

namespace zarvel::fiscal {
class FiscalDriver;
}

namespace zarvel::printing {

struct PrintingContext;

// The beginning of every message of a receipt that was not sent to the register.
inline const QString kNotSent = QStringLiteral("Чек не отправлен в ККМ");

// A value as the cashier's messages quote it: «text».
QString quoted(const QString &text);

// What a print tells as it goes: lines of the session protocol, the log, the cashier's message
// boxes and, with "Отладка ККМ" ticked, a box after each step with the driver's description of
// its last answer. The window's flags are read at the moment they are needed.
class PrintLog {
public:
    // `driver` is needed by `debug` only.
    explicit PrintLog(const PrintingContext &ctx, fiscal::FiscalDriver *driver = nullptr)
        : m_ctx(ctx), m_driver(driver)
    {
    }

    // A line of the session protocol.
    void line(const QString &text) const;
    // A message box.
    void message(const QString &text) const;
    // In debug mode, a box with the text followed by the driver's error description.
    void debug(const QString &text) const;
    // Into both protocols always (whether or not they are shown); to the cashier when `show`.
    void report(const QString &text, bool show) const;

    // "автомат": nobody is at the screen to close a box.
    bool automatic() const;
    // "Отладка ККМ".
    bool otladka() const;

private:
    const PrintingContext &m_ctx;
    fiscal::FiscalDriver *m_driver;
};

} // namespace zarvel::printing
