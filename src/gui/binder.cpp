#include "gui/binder.h"

#include "app/desk.h"
#include "receipt/codelists.h"
#include "receipt/receiptform.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace zarvel::gui {

using receipt::ListId;

Binder::Binder(app::Desk &desk, QObject *parent) : QObject(parent), m_desk(desk)
{
}

void Binder::run(const std::function<void()> &handler)
{
    runPendingGridExit();
    m_desk.guarded(handler);
}

void Binder::receiptGridLeft()
{
    m_gridExitPending = true;
    QMetaObject::invokeMethod(this, &Binder::runPendingGridExit, Qt::QueuedConnection);
}

void Binder::runPendingGridExit()
{
    if (!m_gridExitPending)
        return;
    m_gridExitPending = false;
    m_desk.guarded([this] { m_desk.receipt().vrtgrd1Exit(); });
}

QLineEdit *Binder::edit(const char *name, std::function<QString()> get,
                        std::function<void(const QString &)> set, const QString &hint)
{
    auto *e = new QLineEdit;
    e->setObjectName(QString::fromLatin1(name));
    if (!hint.isEmpty())
        e->setToolTip(hint);
    if (set)
        connect(e, &QLineEdit::textEdited, this,
                [this, set](const QString &text) { run([&] { set(text); }); });
    else
        e->setReadOnly(true);
    m_renderers.push_back([e, get] {
        const QString v = get();
        if (e->text() != v)
            e->setText(v);
    });
    return e;
}

QCheckBox *Binder::check(const char *name, const QString &text, std::function<bool()> get,
                         std::function<void(bool)> set, const QString &hint)
{
    auto *c = new QCheckBox(text);
    c->setObjectName(QString::fromLatin1(name));
    if (!hint.isEmpty())
        c->setToolTip(hint);
    connect(c, &QCheckBox::clicked, this, [this, set](bool on) { run([&] { set(on); }); });
    m_renderers.push_back([c, get] {
        const bool v = get();
        if (c->isChecked() != v) {
            const QSignalBlocker block(c);
            c->setChecked(v);
        }
    });
    return c;
}

QComboBox *Binder::combo(ListId id, std::function<void()> onChange, const QString &hint)
{
    auto *c = new QComboBox;
    c->setObjectName(receipt::listName(id));
    // Editable with a read-only text: a list can show a text that is none of its entries
    // ("1-Чек прихода", "0 - По умолчанию") as the system's lists do.
    c->setEditable(true);
    c->lineEdit()->setReadOnly(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->addItems(receipt::listEntries(id));
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(12);
    c->setMaxVisibleItems(30);
    if (!hint.isEmpty())
        c->setToolTip(hint);
    connect(c, &QComboBox::activated, this, [this, id, onChange](int index) {
        run([&] {
            m_desk.receipt().setListIndex(id, index);
            if (onChange)
                onChange();
        });
    });
    m_renderers.push_back([this, c, id] {
        const receipt::CodeList &list = m_desk.receipt().list(id);
        const QSignalBlocker block(c);
        if (c->currentIndex() != list.itemIndex())
            c->setCurrentIndex(list.itemIndex());
        if (c->currentText() != list.text())
            c->setEditText(list.text());
        c->setEnabled(list.enabled());
    });
    return c;
}

QSpinBox *Binder::spin(const char *name, int min, int max, std::function<int()> get,
                       std::function<void(int)> set, const QString &hint)
{
    auto *s = new QSpinBox;
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(min, max);
    s->setMinimumWidth(s->fontMetrics().horizontalAdvance(QStringLiteral("100000")) + 24);
    if (!hint.isEmpty())
        s->setToolTip(hint);
    connect(s, &QSpinBox::valueChanged, this, [this, set](int v) { run([&] { set(v); }); });
    m_renderers.push_back([s, get] {
        const int v = get();
        if (s->value() != v) {
            const QSignalBlocker block(s);
            s->setValue(v);
        }
    });
    return s;
}

QPushButton *Binder::button(const char *name, const QString &text, std::function<void()> action,
                            const QString &hint)
{
    auto *b = new QPushButton(text);
    b->setObjectName(QString::fromLatin1(name));
    if (!hint.isEmpty())
        b->setToolTip(hint);
    connect(b, &QPushButton::clicked, this, [this, action] { run(action); });
    return b;
}

QDateEdit *Binder::date(const char *name, std::function<QDate()> get, std::function<void(QDate)> set)
{
    auto *e = new QDateEdit;
    e->setObjectName(QString::fromLatin1(name));
    e->setCalendarPopup(true);
    e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    connect(e, &QDateEdit::dateChanged, this, [this, set](QDate d) { run([&] { set(d); }); });
    m_renderers.push_back([e, get] {
        const QDate d = get();
        if (d.isValid() && e->date() != d) {
            const QSignalBlocker block(e);
            e->setDate(d);
        }
    });
    return e;
}

void Binder::addRenderer(std::function<void()> renderer)
{
    m_renderers.push_back(std::move(renderer));
}

void Binder::render()
{
    for (const auto &r : m_renderers)
        r();
}

void Binder::addReceiptGrid(QAbstractItemView *grid)
{
    m_grids.push_back(grid);
    grid->installEventFilter(this);
}

QWidget *Binder::receiptGridOf(QWidget *widget) const
{
    for (; widget; widget = widget->parentWidget())
        for (QWidget *grid : m_grids)
            if (widget == grid)
                return grid;
    return nullptr;
}

bool Binder::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress &&
        std::find(m_grids.begin(), m_grids.end(), watched) != m_grids.end()) {
        auto *key = static_cast<QKeyEvent *>(event);
        bool handled = false;
        run([&] { handled = m_desk.receipt().vrtgrd1KeyDown(key->key(), key->modifiers()); });
        if (handled)
            return true;
    }
    return QObject::eventFilter(watched, event);
}

QLabel *label(const QString &text, const char *name)
{
    auto *l = new QLabel(text);
    if (name)
        l->setObjectName(QString::fromLatin1(name));
    return l;
}

QWidget *titled(const QString &text, QWidget *control)
{
    auto *box = new QWidget;
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(1);
    v->addWidget(label(text));
    v->addWidget(control);
    return box;
}

QPlainTextEdit *memo(const char *name)
{
    auto *m = new QPlainTextEdit;
    m->setObjectName(QString::fromLatin1(name));
    m->setReadOnly(true);
    m->setLineWrapMode(QPlainTextEdit::NoWrap);
    return m;
}

} // namespace zarvel::gui
