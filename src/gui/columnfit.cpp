#include "gui/columnfit.h"

#include <QEvent>
#include <QHeaderView>
#include <QScopedValueRollback>
#include <QTableView>
#include <algorithm>

namespace zarvel::gui {

ColumnFit::ColumnFit(QTableView &table, std::vector<int> designWidths, int fillColumn)
    : QObject(&table), m_table(table), m_designWidths(std::move(designWidths)), m_fillColumn(fillColumn)
{
    for (int c = 0; c < int(m_designWidths.size()); ++c)
        m_table.setColumnWidth(c, m_designWidths[size_t(c)]);
    m_fillOwnWidth = m_table.columnWidth(m_fillColumn);
    m_table.viewport()->installEventFilter(this);
    // The cashier drags the fill column's border or double-clicks it: that is its own width now.
    connect(m_table.horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int, int size) {
                if (!m_sizing && column == m_fillColumn)
                    m_fillOwnWidth = size;
            });
}

void ColumnFit::sizeToDesign()
{
    const QScopedValueRollback sizing(m_sizing, true);
    QHeaderView *header = m_table.horizontalHeader();
    for (int c = 0; c < int(m_designWidths.size()); ++c)
        header->resizeSection(c, std::max(m_designWidths[size_t(c)], header->sectionSizeHint(c)));
    m_fillOwnWidth = header->sectionSize(m_fillColumn);
    m_sized = true;
}

void ColumnFit::sizeToContents()
{
    {
        const QScopedValueRollback sizing(m_sizing, true);
        // Each column takes the wider of its cells and its caption.
        m_table.resizeColumnsToContents();
        m_fillOwnWidth = m_table.columnWidth(m_fillColumn);
        m_sized = true;
    }
    fill();
}

void ColumnFit::fill()
{
    const QScopedValueRollback sizing(m_sizing, true);
    const QHeaderView *header = m_table.horizontalHeader();
    int others = 0;
    for (int c = 0; c < header->count(); ++c) {
        if (c != m_fillColumn)
            others += header->sectionSize(c);
    }
    const int room = m_table.viewport()->width() - others;
    const int width = std::max(m_fillOwnWidth, room);
    if (m_table.columnWidth(m_fillColumn) != width)
        m_table.setColumnWidth(m_fillColumn, width);
}

bool ColumnFit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_table.viewport() && event->type() == QEvent::Resize) {
        if (!m_sized)
            sizeToDesign();
        fill();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace zarvel::gui
