#include "app/desk.h"

#include "cashdb/paradoxscan.h"
#include "cashdb/rmkrecords.h"
#include "core/dialogs.h"
#include "core/error.h"
#include "exchange/exchangefile.h"
#include "exchange/rmkreceiptload.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <functional>

// The cashier workstation database: the import of a receipt by its number ("В чек по номеру"),
// the ware-name paste of `e_tovar` and the tools of the page "БД РМК АТОЛ (отладка)".

namespace zarvel::app {

namespace {

const QString kNotWholeNumber = QStringLiteral("Номер чека должен быть целым числом");
const QString kTest2Error = QStringLiteral("Ошибка в введенном номере чека РМК");

qint64 wholeNumberOrThrow(const QString &text)
{
    const std::optional<qint64> n = cashdb::parseWholeNumber(text);
    if (!n)
        throw ConvertError(QStringLiteral("\"%1\" is not a valid integer value").arg(text));
    return *n;
}

} // namespace

bool Desk::setE_testcheck(const QString &text)
{
    if (!text.trimmed().isEmpty() && !cashdb::parseWholeNumber(text))
        return false;
    m_testcheck = text.trimmed();
    return true;
}

// ---- "В чек по номеру"

void Desk::btn_loaddata1Click()
{
    m_receipt.btn_clear_checkClick();
    if (!m_rmkAtol) {
        // "В чек по номеру" without the cashier database: the exchange file of that number,
        // which becomes part of a path, so it has to be a whole number.
        const QString number = m_numcheck.trimmed();
        if (!cashdb::parseWholeNumber(number)) {
            m_dialogs.showMessage(kNotWholeNumber);
            return;
        }
        m_cycle.loadByNumber(number);
        return;
    }
    importRmkByNumber();
}

void Desk::importRmkByNumber()
{
    WriteOffReceipt = false;
    RmkReceiptLoaded = false;
    m_lastRmkImportError.clear();
    if (m_numcheck.isEmpty())
        return;
    m_posnum = m_numcheck.trimmed();
    m_receipt.setE_numberoper(m_posnum);

    exchange::RmkLoad load = exchange::loadRmkReceipt(m_receipt, m_protocols, m_dialogs, RmkDbFolder,
                                                      m_numcheck, cashdb::ImportFlavor::ByNumber);
    m_lastRmkImport = std::move(load.import);
    m_lastRmkImportError = load.error;
    m_sg2 = m_lastRmkImport.sg2;
    if (!m_lastRmkImport.lastWareCode.isEmpty()) {
        m_warecode = m_lastRmkImport.lastWareCode;
        m_warename = m_lastRmkImport.lastWareName;
    }
    WriteOffReceipt = load.writeOff;
    if (!load.loaded)
        return;
    RmkReceiptLoaded = true;
    if (m_auto) {
        Timer_loaddata.setEnabled(false);
        Timer_printcheck.setEnabled(true);
        writelog(QString::fromUtf16(cashdb::importlog::printTimerStarted));
    }
}

// ---- Ware names

QString Desk::lookUpWare(const QString &codeText)
{
    const qint64 code = wholeNumberOrThrow(codeText);
    m_pdxWares.close();
    m_pdxWares.setTableName(cashdb::waresTablePath(RmkDbFolder));
    m_pdxWares.setFilterEquals(QStringLiteral("Code"), code);
    m_pdxWares.setFiltered(true);
    try {
        m_pdxWares.open();
    } catch (...) {
        m_dbGrid2->refresh();
        throw;
    }
    m_pdxWares.first();
    m_dbGrid2->refresh();
    return m_pdxWares.eof() ? QString() : m_pdxWares.asString(QStringLiteral("Name"));
}

void Desk::btn_filtre2Click()
{
    m_warename = lookUpWare(m_warecode);
}

void Desk::MenuItem5Click()
{
    const std::optional<QString> code =
        m_dialogs.inputQuery(QStringLiteral("Введите код товара"), QStringLiteral(" "), QStringLiteral("1"));
    if (!code)
        return;
    try {
        const QString name = lookUpWare(*code);
        m_receipt.setE_tovar(name);
    } catch (const Error &) {
        // The paste is a convenience: on any failure e_tovar stays as it was.
    }
}

// ---- Debug page tools

qint64 Desk::findLastPosnum()
{
    const qint64 last = cashdb::greatestChequeNumber(RmkDbFolder);
    m_lastposnum = QString::number(last);
    return last;
}

void Desk::btn_get_last_posnumClick()
{
    findLastPosnum();
}

// The list "Номера чеков " is the pickup's: the receipt numbers of the database folder that the
// journal of sales holds. A number added here counts as handled (not printed); a number under
// which a receipt was printed cannot be taken off.
void Desk::btn_addlastnumposClick()
{
    m_cycle.rmk().markHandled(findLastPosnum());
    refreshLst_files();
}

void Desk::btn_addlastnumpos1Click()
{
    const std::optional<qint64> n = cashdb::parseWholeNumber(m_numcheck3);
    if (!n) {
        m_dialogs.showMessage(kNotWholeNumber);
        return;
    }
    m_cycle.rmk().markHandled(*n);
    refreshLst_files();
}

// Only a receipt waiting for its print, failed or still open may go, after asking: the pickup
// takes it from the table again and prints it. Marks and printed numbers stay.
void Desk::MenuItem4Click()
{
    QList<qint64> numbers;
    for (const int row : std::as_const(m_posnumSelection)) {
        if (row >= 0 && row < lst_posnum.size())
            numbers << lst_posnum.at(row).toLongLong();
    }
    m_posnumSelection.clear();
    for (const qint64 n : std::as_const(numbers)) {
        const QString why = m_cycle.rmk().whyNotForget(n);
        if (!why.isEmpty()) {
            writelog(why);
            m_dialogs.showMessage(why);
            continue;
        }
        if (!m_dialogs.askYesNo(QStringLiteral("Удалить строку"),
                                QStringLiteral("Удалить чек %1 из списка? Он будет загружен из БД РМК и напечатан снова.")
                                    .arg(n)))
            continue;
        m_cycle.rmk().forget(n);
    }
    refreshLst_files();
}

std::optional<qint64> Desk::rmkRestartOffer() const
{
    const std::optional<exchange::RmkPickup::Restart> r = m_cycle.rmk().restart();
    if (!r)
        return std::nullopt;
    return r->proposed;
}

void Desk::btn_rmk_restartClick()
{
    const std::optional<qint64> n = rmkRestartOffer();
    if (!n)
        return;
    if (!m_dialogs.askYesNo(QStringLiteral("Начать с чека %1").arg(*n),
                            QStringLiteral("Печатать чеки РМК начиная с чека %1? Чеки с меньшими номерами в этой БД "
                                           "не будут напечатаны.")
                                .arg(*n)))
        return;
    m_cycle.rmk().restartFrom(*n);
    refreshLst_files();
}

void Desk::btn_filtreClick()
{
    const qint64 number = wholeNumberOrThrow(m_posnum);
    m_pdxTr.close();
    m_pdxTr.setTableName(cashdb::tranzTablePath(RmkDbFolder));
    m_pdxTr.setFilterEquals(QStringLiteral("ChequeNumber"), number);
    m_pdxTr.setFiltered(true);
    try {
        m_pdxTr.open();
    } catch (...) {
        m_dbGrid1->refresh();
        throw;
    }
    m_dbGrid1->refresh();
}

// Test2, a second way of loading a receipt: every record of the number straight into the receipt.
void Desk::btn_test2Click()
{
    if (m_numcheck2.isEmpty())
        return;
    m_pdxTr.close();
    m_dbGrid1->refresh();
    m_receipt.btn_clear_checkClick();
    m_posnum = m_numcheck.trimmed();
    const QChar separator = m_receipt.systemSeparator();
    try {
        cashdb::ParadoxTable table;
        table.setTableName(cashdb::tranzTablePath(RmkDbFolder));
        table.setFilterEquals(QStringLiteral("ChequeNumber"), wholeNumberOrThrow(m_numcheck2));
        table.setFiltered(true);
        table.open();
        m_dialogs.processEvents();
        table.last();
        table.first();
        m_receipt.setE_numberoper(m_posnum);
        receipt::ReceiptForm::Batch batch(m_receipt);
        for (; !table.eof(); table.next()) {
            const cashdb::TranzRecord r = cashdb::readTranzRecord(table);
            m_warecode = QString::number(r.wareCode);
            if (r.tranzType == cashdb::tranz::WareLine) {
                btn_filtre2Click();
                m_receipt.setE_tovar(m_warename);
                m_receipt.setE_price(cashdb::numberText(r.priceWD, separator));
                m_receipt.setE_quantity(cashdb::numberText(r.quantity, separator).remove(QLatin1Char('-')));
                m_receipt.setListIndex(receipt::ListId::cb_predmet, 1);
                m_receipt.btn_add_to_checkClick(receipt::ReceiptForm::Recompute::No);
            }
            if (r.info == cashdb::payment::Cash)
                m_receipt.setListIndex(receipt::ListId::cb_sposob, 0);
            else if (r.info == cashdb::payment::NonCash)
                m_receipt.setListIndex(receipt::ListId::cb_sposob, 1);
            if (r.chequeType == 0)
                m_receipt.setListIndex(receipt::ListId::cb_type_check, 0);
            else if (r.chequeType == 1)
                m_receipt.setListIndex(receipt::ListId::cb_type_check, 1);
        }
        writelog(QStringLiteral("Загрузили (test2)данные по чеку ") + m_receipt.e_numberoper());
    } catch (const Error &) {
        m_dialogs.showMessage(kTest2Error);
    }
    m_receipt.requestColumnSizing();
    m_receipt.Itogo();
}

} // namespace zarvel::app
