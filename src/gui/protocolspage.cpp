#include "gui/protocolspage.h"

#include "app/desk.h"
#include "core/protocols.h"
#include "gui/binder.h"
#include "printing/nonfiscaltablemodel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace zarvel::gui {

ProtocolsPage::ProtocolsPage(Binder &binder, QMenu *receiptMenu, QWidget *parent)
    : QWidget(parent), m_binder(binder), m_desk(binder.desk())
{
    app::Desk &d = m_desk;
    auto *g = new QGridLayout(this);
    g->setContentsMargins(4, 4, 4, 4);
    g->addWidget(label(QStringLiteral("Протокол сессии   ККМ")), 0, 0);
    m_mmo1 = memo("mmo1");
    g->addWidget(m_mmo1, 1, 0);
    g->addWidget(m_binder.button("BitBtn3", QStringLiteral("Сохранить в файл"), [&d] { d.BitBtn3Click(); }),
                 2, 0, Qt::AlignLeft);
    g->addWidget(label(QStringLiteral("Протокол операций с данными")), 0, 1);
    m_mmo2 = memo("mmo2");
    g->addWidget(m_mmo2, 1, 1);
    g->addWidget(m_binder.button("BitBtn5", QStringLiteral("Сохранить в файл"), [&d] { d.BitBtn5Click(); }),
                 2, 1, Qt::AlignLeft);

    auto *side = new QWidget;
    auto *sv = new QVBoxLayout(side);
    sv->setContentsMargins(0, 0, 0, 0);
    sv->addWidget(m_binder.check(
        "chbx_test", QStringLiteral("Тестовый режим (без ККМ)"), [&d] { return d.chbx_test(); },
        [&d](bool on) { d.setChbx_test(on); }, QStringLiteral("Отключение печати")));
    auto *nonfiscal = new QGroupBox(QStringLiteral("Не фискальный документ"));
    auto *nv = new QVBoxLayout(nonfiscal);
    nv->addWidget(m_binder.edit(
        "Edit1", [&d] { return d.Edit1(); }, [&d](const QString &t) { d.setEdit1(t); }));
    nv->addWidget(m_binder.button("btn_make_nonfiscdoc",
                                  QStringLiteral("Создать таблицу нефискального документа"),
                                  [&d] { d.btn_make_nonfiscdocClick(); }));
    nv->addWidget(m_binder.button("btn_clear_nonfiscdoc", QStringLiteral("Очистить таблицу"),
                                  [&d] { d.btn_clear_nonfiscdocClick(); }));
    auto *vrtgrd3 = new QTableView;
    vrtgrd3->setObjectName(QStringLiteral("vrtgrd3"));
    vrtgrd3->setModel(new printing::NonfiscalTableModel(d.nonfiscal(), vrtgrd3));
    vrtgrd3->horizontalHeader()->setStretchLastSection(true);
    vrtgrd3->setContextMenuPolicy(Qt::CustomContextMenu);
    m_binder.addReceiptGrid(vrtgrd3);
    connect(vrtgrd3, &QWidget::customContextMenuRequested, this,
            [vrtgrd3, receiptMenu](const QPoint &pos) { receiptMenu->exec(vrtgrd3->mapToGlobal(pos)); });
    nv->addWidget(vrtgrd3, 1);
    nv->addWidget(m_binder.button(
        "Button6", QStringLiteral("Печать (ручная) не фискального документа"), [&d] { d.Button6Click(); },
        QStringLiteral("Печать не фискального документа с перечнем товаров из чека")));
    sv->addWidget(nonfiscal, 1);
    g->addWidget(side, 0, 2, 3, 1);
    g->setColumnStretch(0, 3);
    g->setColumnStretch(1, 3);
    g->setColumnStretch(2, 2);

    m_binder.addRenderer([this] { renderProtocols(); });
    connect(&m_desk.protocols(), &Protocols::sessionLineAdded, this, &ProtocolsPage::renderProtocols);
    connect(&m_desk.protocols(), &Protocols::operationsLineAdded, this, &ProtocolsPage::renderProtocols);
}

void ProtocolsPage::renderProtocols()
{
    // The memos show the protocols' last lines, as many as the protocols keep.
    const Protocols &p = m_desk.protocols();
    const auto render = [&p](QPlainTextEdit *memo, const QStringList &lines, qint64 written, qint64 &shown) {
        memo->setMaximumBlockCount(int(p.maxLines()));
        const qsizetype fresh = qsizetype(qMin<qint64>(written - shown, lines.size()));
        for (qsizetype i = lines.size() - fresh; i < lines.size(); ++i)
            memo->appendPlainText(lines.at(i));
        shown = written;
    };
    render(m_mmo1, p.mmo1(), p.mmo1Written(), m_mmo1Shown);
    render(m_mmo2, p.mmo2(), p.mmo2Written(), m_mmo2Shown);
}

} // namespace zarvel::gui
