#pragma once
// "Patienten im Einsatz": the patients of the deployment chosen in the grid, in
// a window beside the main window. The rows come whole from the database
// worker (session::PatientRows); the window never waits for them. A filter
// field has the focus and filters as the clerk types (util::RowFilter over
// every shown column); Up/Down move through the rows, Enter opens the chosen
// one, Esc closes. When the database cannot be reached the list says so and
// keeps the rows last read, with their time. Patient data lives in memory only.
#include "session/patientlist.h"
#include "ui/qtext.h"
#include "util/rowfilter.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QWidget>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QTableView;

// The rows as a table: "ID" and the mask's labels as headers, texts as the
// program keeps them (Windows-1252), SQL NULL shown empty.
class PatientRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    // `unique`: the places in a row of the columns the deployment should hold
    // each value of once; rows sharing one get "doppelt" in a last column.
    void setRows(session::PatientRows rows, QStringList headers, std::vector<std::size_t> unique = {});
    bool doubled(int row) const { return size_t(row) < doubled_.size() && doubled_[size_t(row)]; }
    const session::PatientRows &rows() const { return rows_; }
    // The row's columns folded for the filter, one per row.
    const std::vector<util::FilterRow> &filterRows() const { return filterRows_; }
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    session::PatientRows rows_;
    QStringList headers_;
    std::vector<util::FilterRow> filterRows_;
    std::vector<bool> doubled_;
    bool marks_ = false; // the last column says "doppelt"
};

// A row shows when every typed word stands in one of its columns.
class PatientFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setTyped(const std::string &typedCp1252);

protected:
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override;

private:
    util::RowFilter filter_{""}; // made once per keystroke, not per row
};

class PatientListWindow : public QWidget {
    Q_OBJECT
public:
    explicit PatientListWindow(QWidget *parent = nullptr);
    ~PatientListWindow() override;

    // The deployment asked for (the title names it) and that reading runs.
    void reading(const std::string &deploymentNumber);
    // The rows read; `headers` are "ID" and the labels of the mask's columns.
    void showRows(const session::PatientRows &rows, const QStringList &headers,
                  const std::vector<std::size_t> &unique = {});
    // They could not be read: said, and the rows last read stay with their time.
    void failed(const std::string &message);
    // Nothing to read (no deployment chosen): said as it is.
    void tell(const std::string &text) { say(ui::toQ(text)); }
    const std::string &deploymentNumber() const { return number_; }
    int count() const { return model_->rowCount(); }
    int shown() const;

    QLineEdit *filter;
    QTableView *table;
    QLabel *state;

Q_SIGNALS:
    // Enter (or a double click) on a row: its ID.
    void chosen(const std::string &rowId);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void sayCount();
    // The state line's text, told to screen readers when it changes.
    void say(const QString &text);
    void choose();

    PatientRowsModel *model_;
    PatientFilter *proxy_;
    std::string number_;
};
