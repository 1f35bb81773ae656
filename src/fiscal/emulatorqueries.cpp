// The register emulator's answers about itself: the status, the closing checks of a document, the
// fiscal storage's documents, and the service settings (passwords, FFD version, sending to the
// fiscal data operator).

#include "fiscal/registeremulator.h"

#include "core/clock.h"

namespace zarvel::fiscal {

int RegisterEmulator::queryData()
{
    Command command(*this, "queryData");
    // The status tells the paper and the cover as they are now.
    int result = 0;
    if (!reloadFaults(&result))
        return result;
    if (int r = needConnection())
        return r;
    std::optional<Libfptr> type;
    if (int r = m_params.constant(Libfptr::LIBFPTR_PARAM_DATA_TYPE, Libfptr::LIBFPTR_DT_STATUS,
                                  Libfptr::LIBFPTR_FNDT_FN_INFO, true, &type))
        return r;
    if (*type == Libfptr::LIBFPTR_DT_SERIAL_NUMBER) {
        m_params.answer(Libfptr::LIBFPTR_PARAM_SERIAL_NUMBER, ParamValue(m_state.serial));
        return succeed();
    }
    if (*type != Libfptr::LIBFPTR_DT_STATUS)
        return m_params.refuseParam(Libfptr::LIBFPTR_PARAM_DATA_TYPE, QStringLiteral("недопустимое значение"));
    // The register's count of every document it made (receipts, reports, non-fiscal documents):
    // the number the next one prints as "ДОК. №" less one.
    m_params.answer(Libfptr::LIBFPTR_PARAM_DOCUMENT_NUMBER, ParamValue(m_state.lastSequence));
    m_params.answer(Libfptr::LIBFPTR_PARAM_DOCUMENTS_COUNT, ParamValue(m_state.documentsInShift()));
    ShiftState shift = LIBFPTR_SS_CLOSED;
    if (m_state.shiftOpen)
        shift = shiftExpired() ? LIBFPTR_SS_EXPIRED : LIBFPTR_SS_OPENED;
    m_params.answer(Libfptr::LIBFPTR_PARAM_SHIFT_STATE, ParamValue(qint64(shift)));
    m_params.answer(Libfptr::LIBFPTR_PARAM_SHIFT_NUMBER, ParamValue(qint64(m_state.shiftNumber)));
    const bool receiptOpen = m_state.openDocument && m_state.openDocument->kind == DocumentKind::Receipt;
    m_params.answer(Libfptr::LIBFPTR_PARAM_RECEIPT_TYPE,
                    ParamValue(receiptOpen ? m_state.openDocument->receiptType : Libfptr::LIBFPTR_RT_CLOSED));
    m_params.answer(Libfptr::LIBFPTR_PARAM_RECEIPT_PAPER_PRESENT, ParamValue(!m_faults.paperOut));
    m_params.answer(Libfptr::LIBFPTR_PARAM_COVER_OPENED, ParamValue(m_faults.coverOpen));
    return succeed();
}

int RegisterEmulator::operatorLogin()
{
    Command command(*this, "operatorLogin");
    if (int r = needConnection())
        return r;
    return succeed();
}

int RegisterEmulator::checkDocumentClosed()
{
    Command command(*this, "checkDocumentClosed");
    // The closing checks notice a register switched off in the middle of a session, and a link
    // that came back.
    int result = 0;
    if (!reloadFaults(&result))
        return result;
    if (int r = needConnection())
        return r;
    if (m_faults.offline)
        return refuse(NoConnection, QStringLiteral("Нет связи"));
    const bool closed = !m_state.openDocument.has_value();
    const bool printed = m_state.journal.isEmpty() || m_state.journal.constLast().printed;
    m_params.answer(Libfptr::LIBFPTR_PARAM_DOCUMENT_CLOSED, ParamValue(closed));
    m_params.answer(Libfptr::LIBFPTR_PARAM_DOCUMENT_PRINTED, ParamValue(closed && printed));
    return succeed();
}

int RegisterEmulator::continuePrint()
{
    Command command(*this, "continuePrint");
    // The cashier may have loaded paper (or plugged the cable back) since the connection was opened.
    int result = 0;
    if (!reloadFaults(&result))
        return result;
    if (int r = needConnection())
        return r;
    if (m_faults.offline)
        return refuse(NoConnection, QStringLiteral("Нет связи"));
    if (m_state.pendingTape.isEmpty())
        return succeed();
    if (m_faults.coverOpen)
        return refuse(CoverOpen, QStringLiteral("Открыта крышка"));
    if (m_faults.paperOut)
        return refuse(NoPaper, QStringLiteral("Нет бумаги"));
    QString error;
    if (!printPending(&error))
        return refuse(PrinterFault, QStringLiteral("Не удалось напечатать: ") + error);
    return succeed();
}

int RegisterEmulator::fnQueryData()
{
    Command command(*this, "fnQueryData");
    if (int r = needConnection())
        return r;
    std::optional<Libfptr> type;
    if (int r = m_params.constant(Libfptr::LIBFPTR_PARAM_FN_DATA_TYPE, Libfptr::LIBFPTR_FNDT_LAST_DOCUMENT,
                                  Libfptr::LIBFPTR_FNDT_FN_INFO, true, &type))
        return r;
    if (*type == Libfptr::LIBFPTR_DT_SERIAL_NUMBER)
        return m_params.refuseParam(Libfptr::LIBFPTR_PARAM_FN_DATA_TYPE, QStringLiteral("недопустимое значение"));
    if (*type == Libfptr::LIBFPTR_FNDT_FFD_VERSIONS) {
        if (m_faults.ffdUnknown)
            return refuse(NotSupported, QStringLiteral("Не поддерживается в данной версии (версия ФФД)"));
        m_params.answer(Libfptr::LIBFPTR_PARAM_FFD_VERSION, ParamValue(m_state.ffdVersion));
        return succeed();
    }
    if (*type == Libfptr::LIBFPTR_FNDT_FN_INFO) {
        m_params.answer(Libfptr::LIBFPTR_PARAM_SERIAL_NUMBER, ParamValue(m_state.fnSerial));
        return succeed();
    }
    const EmulatedDocument *doc = nullptr;
    switch (*type) {
    case Libfptr::LIBFPTR_FNDT_DOCUMENT_BY_NUMBER:
        if (int r = documentByNumber(&doc))
            return r;
        break;
    case Libfptr::LIBFPTR_FNDT_LAST_RECEIPT:
        doc = m_state.lastFiscalReceipt();
        break;
    default:
        doc = m_state.lastFiscalDocument();
        break;
    }
    answerDocument(doc);
    m_params.answer(Libfptr::LIBFPTR_PARAM_DOCUMENTS_COUNT, ParamValue(unsentCount()));
    return succeed();
}

// ---- the fiscal storage's dates -----------------------------------------------------------------

int RegisterEmulator::unsentCount() const
{
    return m_faults.unsent ? *m_faults.unsent : m_state.unsentCount;
}

QDateTime RegisterEmulator::oldestUnsent() const
{
    if (m_faults.oldestUnsent.isValid())
        return m_faults.oldestUnsent;
    if (m_state.unsentCount == 0)
        return {};
    const EmulatedDocument *first = m_state.fiscalDocument(m_state.firstUnsentNumber);
    return first ? first->time : QDateTime();
}

// A fiscal storage is valid for 15 months from its first document; one without documents has not
// begun to count.
QDate RegisterEmulator::storageValidUntil() const
{
    if (m_faults.fnValidUntil.isValid())
        return m_faults.fnValidUntil;
    const EmulatedDocument *first = m_state.fiscalDocument(1);
    const QDate start = first ? first->time.date() : m_clock.now().date();
    return start.addMonths(kStorageMonths);
}

bool RegisterEmulator::storageDates(StorageDates *dates)
{
    enter("storageDates");
    *dates = StorageDates();
    if (!m_connected || m_linkLost)
        return false;
    dates->oldestUnsent = oldestUnsent();
    dates->validUntil = storageValidUntil();
    if (m_state.shiftOpen)
        dates->shiftOpened = m_state.shiftOpened;
    return true;
}

int RegisterEmulator::documentByNumber(const EmulatedDocument **doc)
{
    if (!m_params.input(Libfptr::LIBFPTR_PARAM_DOCUMENT_NUMBER))
        return m_params.refuseMissing(Libfptr::LIBFPTR_PARAM_DOCUMENT_NUMBER);
    std::optional<int> number;
    if (int r = m_params.integer(Libfptr::LIBFPTR_PARAM_DOCUMENT_NUMBER, 1, 1000000000, &number))
        return r;
    *doc = m_state.fiscalDocument(*number);
    if (!*doc)
        return m_params.refuseParam(Libfptr::LIBFPTR_PARAM_DOCUMENT_NUMBER,
                                    QStringLiteral("нет фискального документа с номером ") +
                                        QString::number(*number) + QStringLiteral(" (последний ") +
                                        QString::number(m_state.lastDocumentNumber) + QLatin1Char(')'));
    return 0;
}

void RegisterEmulator::answerDocument(const EmulatedDocument *doc)
{
    m_params.answer(Libfptr::LIBFPTR_PARAM_FISCAL_SIGN, ParamValue(doc ? doc->fiscalSign : QString()));
    m_params.answer(Libfptr::LIBFPTR_PARAM_DOCUMENT_NUMBER, ParamValue(doc ? doc->number : 0));
    if (!doc)
        return;
    // The fiscal data keep the time to the second.
    QDateTime time = doc->time;
    time.setTime(QTime(time.time().hour(), time.time().minute(), time.time().second()));
    m_params.answerTime(Libfptr::LIBFPTR_PARAM_DATE_TIME, time);
    Libfptr kind = Libfptr::LIBFPTR_FN_DOC_RECEIPT;
    if (doc->kind == DocumentKind::ShiftOpening)
        kind = Libfptr::LIBFPTR_FN_DOC_OPEN_SHIFT;
    else if (doc->kind == DocumentKind::Report)
        kind = Libfptr::LIBFPTR_FN_DOC_CLOSE_SHIFT; // the only report that is a fiscal document
    else if (isCorrectionReceipt(doc->receiptType))
        kind = Libfptr::LIBFPTR_FN_DOC_CORRECTION;
    m_params.answer(Libfptr::LIBFPTR_PARAM_FN_DOCUMENT_TYPE, ParamValue(kind));
    if (doc->kind == DocumentKind::Receipt) {
        m_params.answer(Libfptr::LIBFPTR_PARAM_RECEIPT_TYPE, ParamValue(doc->receiptType));
        m_params.answer(Libfptr::LIBFPTR_PARAM_RECEIPT_SUM, ParamValue(doc->total));
    }
}

bool RegisterEmulator::documentPositions(int number, QList<DocumentPosition> *positions)
{
    enter("documentPositions");
    positions->clear();
    if (!m_connected)
        return false;
    const EmulatedDocument *doc = m_state.fiscalDocument(number);
    if (!doc || doc->kind != DocumentKind::Receipt)
        return false;
    for (const EmulatedPosition &p : doc->positions)
        positions->append(DocumentPosition{p.name, p.quantity, p.price});
    return true;
}

// ---- service settings ---------------------------------------------------------------------------

int RegisterEmulator::setPasswords(int accessPassword, int userPassword)
{
    Command command(*this, "setPasswords");
    if (int r = needConnection())
        return r;
    if (accessPassword < 0 || userPassword < 0)
        return refuse(BadParameter, QStringLiteral("Пароль должен быть неотрицательным числом"));
    EmulatorState next = m_state;
    next.accessPassword = PasswordHash::make(accessPassword);
    next.userPassword = PasswordHash::make(userPassword);
    return commit(std::move(next));
}

int RegisterEmulator::setFfdVersion(int version)
{
    Command command(*this, "setFfdVersion");
    if (int r = needConnection())
        return r;
    if (version != LIBFPTR_FFD_1_0_5 && version != LIBFPTR_FFD_1_2)
        return refuse(BadParameter, QStringLiteral("ККМ работает по ФФД 1.05 (105) или 1.2 (120)"));
    if (m_state.openDocument)
        return refuse(m_state.openDocument->kind == DocumentKind::Receipt ? ReceiptOpen : DocumentOpen,
                      QStringLiteral("Документ открыт – операция невозможна"));
    EmulatorState next = m_state;
    next.ffdVersion = version;
    return commit(std::move(next));
}

int RegisterEmulator::ofdSync()
{
    Command command(*this, "ofdSync");
    if (int r = needConnection())
        return r;
    if (m_state.unsentCount == 0)
        return succeed();
    EmulatorState next = m_state;
    next.unsentCount = 0;
    next.firstUnsentNumber = 0;
    return commit(std::move(next));
}

} // namespace zarvel::fiscal
