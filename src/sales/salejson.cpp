#include "sales/salejson.h"

namespace zarvel::sales {

QJsonObject saleJson(const Sale &s)
{
    const auto time = [](const QDateTime &t) {
        return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) : QString();
    };
    return QJsonObject{{QStringLiteral("id"), s.id},
                       {QStringLiteral("kind"), saleKindText(s.kind)},
                       {QStringLiteral("source"), s.source},
                       {QStringLiteral("key"), s.key},
                       {QStringLiteral("content_hash"), s.contentHash},
                       {QStringLiteral("path"), s.path},
                       {QStringLiteral("archive_path"), s.archivePath},
                       {QStringLiteral("receipt_type"), s.receiptType},
                       {QStringLiteral("total"), s.total},
                       {QStringLiteral("positions"), s.positions},
                       {QStringLiteral("state"), saleStateText(s.state)},
                       {QStringLiteral("reason"), s.reason},
                       {QStringLiteral("expected_number"), s.expectedNumber},
                       {QStringLiteral("document_number"), s.documentNumber},
                       {QStringLiteral("fiscal_sign"), s.fiscalSign},
                       {QStringLiteral("attempts"), s.attempts},
                       {QStringLiteral("created"), time(s.created)},
                       {QStringLiteral("updated"), time(s.updated)},
                       {QStringLiteral("printed"), time(s.printed)}};
}

} // namespace zarvel::sales
