#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <utility>

namespace zarvel::health {

// The Prometheus text exposition format (version 0.0.4): each family with its HELP and TYPE
// lines, then its samples. Label values and help texts are escaped, so that no text from outside
// (a register's message, a state's name) can break a line or forge a sample.
class MetricsText {
public:
    using Labels = QList<std::pair<QString, QString>>;

    static constexpr const char *kContentType = "text/plain; version=0.0.4; charset=utf-8";

    // Starts a family: `name` of [a-zA-Z_:][a-zA-Z0-9_:]*, `type` "gauge" or "counter" (a counter's
    // name ends in "_total", its samples carry the same name, as this format has it).
    void family(const QString &name, const QString &help, const char *type);
    // One sample of the family begun last.
    void sample(double value, const Labels &labels = {});

    const QByteArray &text() const { return m_text; }

    // `\` `"` and line feeds as \\ \" \n.
    static QString escapeLabelValue(const QString &value);
    // `\` and line feeds as \\ \n.
    static QString escapeHelp(const QString &help);
    // The value as the format writes it: integers without a fraction, NaN and the infinities named.
    static QByteArray number(double value);
    static bool validName(const QString &name);

private:
    QByteArray m_text;
    QString m_family;
};

} // namespace zarvel::health
