#pragma once

#include <QDateTime>
#include <QString>

namespace zarvel::receipt {
class ReceiptForm;
}

namespace zarvel::exchange {

// The archive folder of the exchange files: files moved there durably (both folders synced, so the
// rename survives a power cut), the archived file of a failed sale renamed to say so, and the
// archive copy of a receipt.

// Moves `source` to `target`; false when it stays where it is.
bool moveIntoArchive(const QString &source, const QString &target);
// Moves `target` back to `source` (a file written to while it moved); false when it could not.
bool moveBackFromArchive(const QString &target, const QString &source);
// The archived file `archivePath` renamed with "_ОШИБКА" (nothing when it already says so or is
// gone); the new path, empty when nothing was renamed.
QString markArchivedFileFailed(const QString &archivePath);
// "obmen_archive_<time>.csv" of the receipt on the screen in `folder` (nothing without a folder).
// Throws zarvel::Error when it cannot be written.
void writeArchiveCopy(const QString &folder, const QDateTime &now, const receipt::ReceiptForm &form);

} // namespace zarvel::exchange
