#include "fiscal/emulatoranswer.h"

namespace zarvel::fiscal {

const QString EmulatorAnswer::kNoErrors = QStringLiteral("Ошибок нет");

int EmulatorAnswer::succeed()
{
    m_text = kNoErrors;
    return 0;
}

int EmulatorAnswer::refuse(Code code, const QString &description)
{
    m_text = description;
    return -int(code);
}

} // namespace zarvel::fiscal
