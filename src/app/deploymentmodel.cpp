/*
 * Shows the rows of a deployment query as a fixed grid of two columns. The rows are not copied: a
 * cell is read from query_ when asked for, so the query must outlive the model. reload() has to
 * follow each replacement of the rows, as it finds the two columns by name and makes the views
 * read again.
 */
#include "app/deploymentmodel.h"

#include "ui/qtext.h"
#include "util/ascii.h"

#include <QFont>

DeploymentModel::DeploymentModel(session::DeploymentList &query, QObject *parent)
    : QAbstractTableModel(parent), query_(query)
{
}

int DeploymentModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(query_.data().rows.size());
}

int DeploymentModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 2; }

QVariant DeploymentModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::FontRole && index.column() == 0) {
        QFont f;
        f.setBold(true);
        return f;
    }
    if (role == Qt::AccessibleTextRole) {
        // A row is read as "number, description" wherever the cursor stands in it.
        const QModelIndex other = index.siblingAtColumn(1 - index.column());
        const QString first = data(index.siblingAtColumn(0), Qt::DisplayRole).toString();
        const QString second = data(index.siblingAtColumn(1), Qt::DisplayRole).toString();
        return other.isValid() ? first + QStringLiteral(", ") + second : first;
    }
    if (role != Qt::DisplayRole)
        return {};
    const int col = columns_[index.column()];
    const auto &rows = query_.data().rows;
    // A column the query does not have stays -1 and shows as empty cells.
    if (col < 0 || size_t(index.row()) >= rows.size())
        return {};
    const db::Value &v = rows[size_t(index.row())][size_t(col)];
    return v ? ui::toQ(*v) : QString();
}

Qt::ItemFlags DeploymentModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void DeploymentModel::reload()
{
    beginResetModel();
    // Set back first, or a column missing from the new result would be read at its old position.
    columns_[0] = columns_[1] = -1;
    const auto &cols = query_.data().columns;
    for (size_t c = 0; c < cols.size(); ++c) {
        // The first match wins, whatever its case: ID, Einsatznummer, Beschreibung gives 1 and 2.
        if (columns_[0] < 0 && util::equalsNoCase(cols[c].name, "EINSATZNUMMER"))
            columns_[0] = int(c);
        if (columns_[1] < 0 && util::equalsNoCase(cols[c].name, "BESCHREIBUNG"))
            columns_[1] = int(c);
    }
    endResetModel();
}
