#pragma once

#include <QWidget>

class QGroupBox;
class QMenu;
class QTableView;

namespace zarvel::app {
class Desk;
}
namespace zarvel::receipt {
class ReceiptTableModel;
}

namespace zarvel::gui {

class Binder;
class ColumnFit;

// The page "Операции" (TabSheet1): the settings block `GroupBox2` (settingsblock.h), the receipt
// parameters `GroupBox9`, the manual entry, the receipt table `vrtgrd1` with its pop-up menu
// `PopupMenu1` and its columns kept fitting the table (columnfit.h), and the bottom panel
// `GroupBox1` (bottompanel.h: report buttons, totals, loading and printing, modes, `e_log`). It sets
// the window's size.
class OperationsPage : public QWidget {
    Q_OBJECT
public:
    explicit OperationsPage(Binder &binder, QWidget *parent = nullptr);

    QTableView *vrtgrd1() const { return m_vrtgrd1; }
    QGroupBox *GroupBox2() const { return m_groupBox2; }
    // The receipt table's pop-up menu, also offered by the non-fiscal document table.
    QMenu *PopupMenu1() const { return m_receiptMenu; }

signals:
    // The hidden button "Btn_to_try": hide the window to the tray.
    void Btn_to_tryClicked();

private:
    QGroupBox *buildParameters();
    QGroupBox *buildManualEntry();
    QTableView *buildReceiptGrid();
    void buildReceiptMenu();
    void syncGridCursor();

    Binder &m_binder;
    app::Desk &m_desk;
    QGroupBox *m_groupBox2 = nullptr;
    QGroupBox *m_groupBox9 = nullptr;
    QTableView *m_vrtgrd1 = nullptr;
    ColumnFit *m_columns = nullptr;
    receipt::ReceiptTableModel *m_receiptModel = nullptr;
    QMenu *m_receiptMenu = nullptr;
};

} // namespace zarvel::gui
