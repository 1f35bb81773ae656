#pragma once

namespace zarvel::app {

// Marks a print or report of the window as running for its lifetime. It is false (and marks
// nothing) when one already runs, and the command then does nothing.
class BusyScope {
public:
    explicit BusyScope(bool &flag) : m_flag(flag), m_owner(!flag) { m_flag = true; }
    ~BusyScope()
    {
        if (m_owner)
            m_flag = false;
    }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;
    explicit operator bool() const { return m_owner; }

private:
    bool &m_flag;
    bool m_owner;
};

} // namespace zarvel::app
