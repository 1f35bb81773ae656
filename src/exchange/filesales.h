#pragma once

#include "exchange/cyclecontext.h"
#include "exchange/exchangeintake.h"
#include "sales/sale.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace zarvel::sales {
class SalesJournal;
}

namespace zarvel::exchange {

class ResultFiles;

// The sales of the exchange folder's files: a file loaded into the receipt and, in automatic
// mode, recorded as a sale (a test when nothing is to reach the register); a file refused for its
// content recorded failed and archived as failed; the taken file moved to the archive, unless it
// changed since it was taken (then the sale is withdrawn when it was never sent, and the file is
// taken again whole); a file left in the folder by a sale that is over archived when it is found.
class FileSales : public QObject {
    Q_OBJECT
public:
    struct Services {
        // The journal; nullptr when it cannot be used (automatic mode is then held for it).
        std::function<sales::SalesJournal *()> journalOrHold;
        // The journal could not record what it was given: it is closed and automatic mode is held
        // (the reason as the cashier reads it).
        std::function<void(const QString &why)> holdForJournal;
        std::function<void(CycleStep)> step;
    };
    FileSales(CycleContext &context, ExchangeIntake &intake, ResultFiles &results, Services services,
              QObject *parent = nullptr);

    // The file the intake found, into the receipt (in automatic mode, into the journal too).
    void load(const ExchangeIntake::Found &found, bool automatic);
    // Loads the exchange file `path`: `operation` into e_numberoper (the number from the file
    // name when none is given), the file into the receipt, the move timer when moving or
    // automatic. "Файл заблокирован" and false when the file cannot be read. With `bytes` given,
    // those are the file's content (already read and hashed by the intake).
    bool loadExchangeFile(const QString &path, const std::optional<QString> &operation = std::nullopt,
                          const std::optional<QByteArray> &bytes = std::nullopt);
    void loadByNumber(const QString &number);
    // A new load begins: nothing is taken.
    void forgetTaken() { m_taken = Taken{}; }
    // The move step: the loaded file (ExchangeFileName) goes to the archive folder unless it
    // changed since it was taken.
    void archiveTakenFile();
    // `path` holds the name and content of a sale that is done.
    bool isPrintedSale(const QString &path);

    // The sale of the exchange file on the screen, for the cashier's print: the sale of that file
    // still waiting (`pendingId`), or the file's new sale, not recorded yet. Neither when no file is
    // on the screen or it can no longer be read and has no sale waiting.
    struct ScreenSale {
        qint64 pendingId = 0;
        std::optional<sales::Sale> newSale;
    };
    ScreenSale screenSale();

signals:
    void salesChanged();

private:
    // What the automatic load took: the move step checks that the file is still that content.
    struct Taken {
        QString path;
        QString hash;
        qint64 saleId = 0;
    };
    sales::Sale saleOfForm(const QString &key, const QString &hash, const QString &path) const;
    qint64 recordSale(const QString &path, const QByteArray &bytes, const FileSettling::Stamp &stamp);
    // A file whose sale could not be recorded stays in the folder, untouched, to be taken again.
    void unload(const QString &path, const QString &why);
    void refuseFile(const QString &path, const QByteArray &bytes, const FileSettling::Stamp &stamp,
                    const QString &reason);
    void archiveRefused(sales::SalesJournal &j, qint64 id, const QString &path, const QString &key);
    void archiveOwnFile(const QString &path, const sales::Sale &sale);
    void archiveTaken(const QString &source, const QString &target, bool checked);
    void takenFileChanged(const QString &path);
    void log(const QString &text);

    CycleContext &m_ctx;
    ExchangeIntake &m_intake;
    ResultFiles &m_results;
    Services m_services;
    Taken m_taken;
    bool m_emptyArchiveSaid = false;
};

} // namespace zarvel::exchange
