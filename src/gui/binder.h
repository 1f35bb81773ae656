#pragma once

#include <QDate>
#include <QObject>
#include <functional>
#include <vector>

class QAbstractItemView;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QWidget;

namespace zarvel::app {
class Desk;
}
namespace zarvel::receipt {
enum class ListId;
}

namespace zarvel::gui {

// Binds controls to the Desk: every page builds its controls through one Binder. A control gets its
// objectName; a user edit goes to the Desk through Desk::guarded (`run`); a renderer copies the
// Desk's value back into the control. `render()` runs every renderer of every page.
class Binder : public QObject {
    Q_OBJECT
public:
    explicit Binder(app::Desk &desk, QObject *parent = nullptr);

    app::Desk &desk() const { return m_desk; }

    // Runs a handler under the Desk's top-level guard (after a pending grid exit).
    void run(const std::function<void()> &handler);

    QLineEdit *edit(const char *name, std::function<QString()> get, std::function<void(const QString &)> set,
                    const QString &hint = QString());
    QCheckBox *check(const char *name, const QString &text, std::function<bool()> get,
                     std::function<void(bool)> set, const QString &hint = QString());
    // A code list of the receipt; `onChange` is the list's change handler (may be empty).
    QComboBox *combo(receipt::ListId id, std::function<void()> onChange, const QString &hint = QString());
    QSpinBox *spin(const char *name, int min, int max, std::function<int()> get, std::function<void(int)> set,
                   const QString &hint = QString());
    QPushButton *button(const char *name, const QString &text, std::function<void()> action,
                        const QString &hint = QString());
    QDateEdit *date(const char *name, std::function<QDate()> get, std::function<void(QDate)> set);

    // A renderer runs at every render().
    void addRenderer(std::function<void()> renderer);
    void render();

    // A grid whose keys go to the receipt's key handler and whose exit recomputes the receipt.
    void addReceiptGrid(QAbstractItemView *grid);
    // The receipt grid that holds `widget`, or nullptr.
    QWidget *receiptGridOf(QWidget *widget) const;
    // The focus left a receipt grid: the receipt is recomputed (`vrtgrd1Exit`) once the focus change
    // is over, and in any case before the next command runs through `run`, so a command that reads
    // the totals never sees the ones from before a hand edit.
    void receiptGridLeft();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void runPendingGridExit();

    app::Desk &m_desk;
    std::vector<std::function<void()>> m_renderers;
    std::vector<QWidget *> m_grids;
    bool m_gridExitPending = false;
};

// Plain widgets the pages share.
QLabel *label(const QString &text, const char *name = nullptr);
// A caption above its control.
QWidget *titled(const QString &text, QWidget *control);
// A read-only protocol memo without line wrapping.
QPlainTextEdit *memo(const char *name);

} // namespace zarvel::gui
