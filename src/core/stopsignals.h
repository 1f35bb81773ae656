#pragma once

#include <QObject>

namespace zarvel {

// The system's requests to stop the program: SIGTERM and SIGINT (Ctrl+C) on Unix; Ctrl+C,
// Ctrl+Break and the console's close, logoff and shutdown on Windows. `requested` is emitted on the
// event loop of the thread that made the object, so the program stops in order (no new request
// taken, the print in progress ended, the protocol written, the journal closed). A second request
// while the first is handled ends the program at once, as the system would (the journal of sales
// is made to survive that). One object at a time; the platform code is in stopsignals_unix.cpp and
// stopsignals_win.cpp.
class StopSignals : public QObject {
    Q_OBJECT
public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

signals:
    void requested(const QString &what); // "SIGTERM", "SIGINT", "Ctrl+C", ...

private:
    struct Platform;
    Platform *m_platform = nullptr;
};

} // namespace zarvel
