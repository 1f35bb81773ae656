#pragma once

#include "printing/nonfiscaldocument.h"

#include <QAbstractTableModel>

namespace zarvel::printing {

// The Qt table model over the non-fiscal document table `vrtgrd3`, for the window's table view.
// Model row r is data row r + 1 of the table; the heading "текст строки" is the horizontal header.
// Every cell is edited in place. The document must outlive the model.
class NonfiscalTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit NonfiscalTableModel(NonfiscalDocument &document, QObject *parent = nullptr);

    NonfiscalDocument &document() const { return m_document; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    NonfiscalDocument &m_document;
};

} // namespace zarvel::printing
