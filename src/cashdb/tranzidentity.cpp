#include "cashdb/tranzidentity.h"

#include "cashdb/paradoxtable.h"
#include "cashdb/rmkrecords.h"

#include <QCryptographicHash>

namespace zarvel::cashdb {

QString tranzTableIdentity(const QString &dbFolder)
{
    ParadoxTable table;
    table.setTableName(tranzTablePath(dbFolder));
    table.open();
    table.first();
    if (table.eof())
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (int i = 0; i < int(table.fields().size()); ++i) {
        const QVariant v = table.value(i);
        hash.addData(v.isNull() ? QByteArray("\x01") : v.toString().toUtf8());
        hash.addData(QByteArray(1, '\0'));
    }
    return QStringLiteral("tranz:") + QString::fromLatin1(hash.result().toHex());
}

} // namespace zarvel::cashdb
