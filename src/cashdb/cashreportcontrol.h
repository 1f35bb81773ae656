#pragma once

// Progress and cancelling of a running cashier report calculation.

#include <QtGlobal>

#include <atomic>
#include <functional>

namespace zarvel::cashdb {

// `progress` receives per mille (0..1000) and may be called from the calculating thread.
struct CashReportControl {
    const std::atomic<bool> *cancel = nullptr;
    std::function<void(int perMille)> progress;
};

// Thrown when the calculation was cancelled.
class CashReportCancelled {};

// Throws CashReportCancelled when the calculation was asked to stop.
inline void checkCancel(const CashReportControl &control)
{
    if (control.cancel && control.cancel->load(std::memory_order_relaxed))
        throw CashReportCancelled();
}

inline void reportProgress(const CashReportControl &control, int perMille)
{
    if (control.progress)
        control.progress(qBound(0, perMille, 1000));
}

} // namespace zarvel::cashdb
