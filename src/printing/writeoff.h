#pragma once

#include "printing/printresult.h"

namespace zarvel::printing {

class NonfiscalDocument;
struct PrintingContext;

// The write-off ("СПИСАНИЕ"): `document`, already built, printed as one non-fiscal document
// through the session's driver (which must be open). The caller's record comes first
// (`PrintingContext::beforeOpen` with a write-off intent). Printed (no fiscal number or sign) only
// when the register closed the document; Unknown when it stopped answering after the document was
// begun; NotPrinted otherwise. A paper copy that cannot be continued is left as the closing of a
// receipt leaves it (continuePaperCopy). Never throws.
PrintResult printWriteOffDocument(PrintingContext &ctx, const NonfiscalDocument &document);

} // namespace zarvel::printing
