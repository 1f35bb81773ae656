#include "fiscal/emulatorstate.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <algorithm>

namespace zarvel::fiscal {

PasswordHash PasswordHash::make(int password)
{
    PasswordHash p;
    p.salt.resize(16);
    for (char &c : p.salt)
        c = char(QRandomGenerator::system()->bounded(256));
    p.hash = QCryptographicHash::hash(QByteArray(p.salt + QByteArray::number(password)),
                                      QCryptographicHash::Sha256);
    return p;
}

bool PasswordHash::matches(int password) const
{
    return QCryptographicHash::hash(QByteArray(salt + QByteArray::number(password)),
                                    QCryptographicHash::Sha256) == hash;
}

EmulatorState EmulatorState::fresh(const QString &serial)
{
    EmulatorState s;
    s.serial = serial;
    s.fnSerial = storageSerialFor(serial);
    // The register's factory passwords.
    s.accessPassword = PasswordHash::make(0);
    s.userPassword = PasswordHash::make(30);
    s.ffdVersion = LIBFPTR_FFD_1_2;
    return s;
}

const EmulatedDocument *EmulatorState::lastFiscalDocument() const
{
    for (auto it = journal.crbegin(); it != journal.crend(); ++it) {
        if (!it->fiscalSign.isEmpty())
            return &*it;
    }
    return nullptr;
}

const EmulatedDocument *EmulatorState::lastFiscalReceipt() const
{
    for (auto it = journal.crbegin(); it != journal.crend(); ++it) {
        if (it->kind == DocumentKind::Receipt && it->number > 0)
            return &*it;
    }
    return nullptr;
}

const EmulatedDocument *EmulatorState::fiscalDocument(int number) const
{
    if (number <= 0 || number > lastDocumentNumber)
        return nullptr;
    // The fiscal number in force at a place of the journal: the last one given at or before it.
    // It only grows along the journal, so the document is found by halving, whatever the
    // journal's length; only the documents without a number next to each place looked at are
    // passed over.
    const auto numberAt = [this](qsizetype i) {
        for (; i >= 0; --i) {
            if (journal.at(i).number > 0)
                return journal.at(i).number;
        }
        return 0;
    };
    qsizetype low = 0, high = journal.size();
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (numberAt(middle) < number)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == journal.size() || journal.at(low).number != number)
        return nullptr;
    return &journal.at(low);
}

int EmulatorState::documentsInShift() const
{
    if (!shiftOpen)
        return 0;
    // The open shift's documents are the end of the journal (every document made while it is open
    // carries its number, none before it does): found by halving, whatever the journal's length.
    const auto first =
        std::partition_point(journal.cbegin(), journal.cend(),
                             [this](const EmulatedDocument &d) { return d.shift != shiftNumber; });
    return int(journal.cend() - first);
}

bool EmulatorState::appendChecked(const EmulatedDocument &d, QString *error)
{
    int previousSequence = 0, previousNumber = 0;
    if (!journal.isEmpty()) {
        previousSequence = journal.constLast().sequence;
        if (const EmulatedDocument *f = lastFiscalDocument())
            previousNumber = f->number;
    }
    if (d.sequence <= previousSequence || (d.number != 0 && d.number <= previousNumber) ||
        d.number > lastDocumentNumber) {
        if (error)
            *error = QStringLiteral("нарушен порядок номеров документов");
        return false;
    }
    journal.append(d);
    return true;
}

} // namespace zarvel::fiscal
