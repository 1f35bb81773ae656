#pragma once

#include "fiscal/emulatorstate.h"

#include <QString>

namespace zarvel::fiscal::tape {

// The printed forms of the emulated register: what goes onto its paper tape. Every block ends with
// a blank line.
QString shiftOpening(const EmulatorState &state, const EmulatedDocument &doc);
QString receipt(const EmulatorState &state, const EmulatedDocument &doc);
QString cancelledReceipt(const EmulatorState &state, const EmulatedDocument &doc);
QString nonfiscal(const EmulatorState &state, const EmulatedDocument &doc);
// Cash put into the drawer ("ВНЕСЕНИЕ") or taken out ("ВЫПЛАТА").
QString cashDocument(const EmulatorState &state, const EmulatedDocument &doc);
// A report: `state` is the register's state when the report was made (for the shift closing,
// before the shift was closed).
QString report(const EmulatorState &state, const EmulatedDocument &doc);

// Captions used on the tape.
QString receiptTypeCaption(Libfptr type);
QString taxCaption(Libfptr tax);
QString paymentCaption(Libfptr type);
QString taxSystemCaption(Libfptr tt);

} // namespace zarvel::fiscal::tape
