#include "sales/outcome.h"

namespace zarvel::sales {

const QList<OutcomeRule> &outcomeRules()
{
    static const QList<OutcomeRule> rules = {
        // The register is not reachable now.
        {1, "LIBFPTR_ERROR_CONNECTION_DISABLED", Outcome::NotAvailable},
        {2, "LIBFPTR_ERROR_NO_CONNECTION", Outcome::NotAvailable},
        {3, "LIBFPTR_ERROR_PORT_BUSY", Outcome::NotAvailable},
        {4, "LIBFPTR_ERROR_PORT_NOT_AVAILABLE", Outcome::NotAvailable},
        {kIncorrectData, "LIBFPTR_ERROR_INCORRECT_DATA", Outcome::NotAvailable},
        // The register cannot print now.
        {44, "LIBFPTR_ERROR_NO_PAPER", Outcome::NotAvailable},
        {45, "LIBFPTR_ERROR_COVER_OPENED", Outcome::NotAvailable},
        {46, "LIBFPTR_ERROR_PRINTER_FAULT", Outcome::NotAvailable},
        {47, "LIBFPTR_ERROR_MECHANICAL_FAULT", Outcome::NotAvailable},
        {68, "LIBFPTR_ERROR_SHIFT_EXPIRED", Outcome::NotAvailable},
        {502, "LIBFPTR_ERROR_INTERRUPTED_BY_PREVIOUS_ERRORS", Outcome::NotAvailable},
        // The marking system cannot be reached now (a marked good's check under FFD 1.2).
        {402, "LIBFPTR_ERROR_MARKING_SERVER_CONNECTION", Outcome::NotAvailable},
        {407, "LIBFPTR_ERROR_MARKING_BLOCKED", Outcome::NotAvailable},
        {411, "LIBFPTR_ERROR_MARKING_EXCHANGE", Outcome::NotAvailable},
        {421, "LIBFPTR_ERROR_MARKING_CHECK_TIMEOUT", Outcome::NotAvailable},
        // The register's state is in the way.
        {81, "LIBFPTR_ERROR_DENIED_IN_CLOSED_RECEIPT", Outcome::StateInTheWay},
        {82, "LIBFPTR_ERROR_DENIED_IN_OPENED_RECEIPT", Outcome::StateInTheWay},
    };
    return rules;
}

Outcome outcomeOfCode(int code)
{
    for (const OutcomeRule &rule : outcomeRules()) {
        if (rule.code == code)
            return rule.outcome;
    }
    return Outcome::Refused;
}

} // namespace zarvel::sales
