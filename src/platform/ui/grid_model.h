#pragma once

#include <QAbstractTableModel>

#include "platform/data/data_store.h"

namespace pavex {

/// The listed rows of a DataStore as a table whose columns are the fields of the form's detail band.
class GridModel : public QAbstractTableModel {
public:
    GridModel(const DataStore& rows, QObject* parent);

    const DataStore& rows() const { return rows_; }
    const FormObject& field(int column) const { return *fields_[column]; }
    /// The table column that shows a column of the form.
    int column_of(std::string_view name) const;

    Value shown_value(const QModelIndex& cell) const;
    /// How the operator can change a cell; not at all where the field is not visible.
    Editor editor_at(const QModelIndex& cell) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& cell, int role) const override;
    QVariant headerData(int column, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& cell) const override;

    /// Tells the views that the rows are others now.
    void reload();

private:
    const DataStore& rows_;
    std::vector<const FormObject*> fields_;
};

}  // namespace pavex
