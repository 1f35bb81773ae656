#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace zarvel {

// A failure raised to the caller. Either a handler's guard catches it and shows its own fixed
// message, or it reaches the top-level handler, which shows `message()` in the error box (what the
// cashier would otherwise get as the toolkit's default error message box).
class Error : public std::exception {
public:
    explicit Error(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// A text that should be a number and is not.
class ConvertError : public Error {
public:
    using Error::Error;
};

} // namespace zarvel
