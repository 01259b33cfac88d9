#pragma once
// The deployment list as the grid shows it: number and description, read-only.
#include "session/deploymentlist.h"

#include <QAbstractTableModel>

class DeploymentModel : public QAbstractTableModel {
    Q_OBJECT
public:
    DeploymentModel(session::DeploymentList &query, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Called after the query's rows were replaced.
    void reload();

private:
    session::DeploymentList &query_;
    int columns_[2] = {-1, -1}; // EINSATZNUMMER, BESCHREIBUNG within the query's columns
};
