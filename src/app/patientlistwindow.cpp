/*
 * Shows the patients of one deployment in a table that narrows while the clerk types. The window
 * hands the rows to PatientRowsModel, which prepares duplicate marks and filter texts once;
 * PatientFilter sits between model and table and hides rows that do not match. A read starts with
 * reading() and ends in showRows() or failed(), and each of them updates the state line. Row
 * numbers in the table are the proxy's and must be mapped before they are used on the model.
 * Column 0 holds the ID, by which a row is found again after a new read and reported when chosen.
 */
#include "app/patientlistwindow.h"

#include "ui/accessible.h"
#include "ui/qtext.h"
#include "util/errors.h"
#include "util/messages.h"
#include "util/rowfilter.h"

#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QVBoxLayout>
#include <unordered_map>

using ui::fromQ;
using ui::toQ;

// ---- the rows

void PatientRowsModel::setRows(session::PatientRows rows, QStringList headers, std::vector<std::size_t> unique)
{
    // Everything up to endResetModel belongs to one change: rows_, doubled_ and filterRows_ share
    // the same row index, and the proxy and the table must not read them while their sizes differ.
    beginResetModel();
    rows_ = std::move(rows);
    headers_ = std::move(headers);
    // One pass per unique column: how often each value stands in the deployment.
    doubled_.assign(rows_.rows.size(), false);
    // The extra column depends on whether unique columns were named, not on whether duplicates
    // exist, so it can be present and empty.
    marks_ = !unique.empty();
    if (marks_)
        headers_ << toQ(util::msg::duplicateColumn);
    for (const std::size_t c : unique) {
        // Counted anew for each column, so equal values in different columns do not meet. NULL and
        // empty values are left out. With "12", "", "12", "7" the first and third rows are marked;
        // a repeat in one of the columns is enough.
        std::unordered_map<std::string, int> seen;
        for (const db::Row &r : rows_.rows)
            if (c < r.size() && r[c] && !r[c]->empty())
                ++seen[*r[c]];
        for (std::size_t i = 0; i < rows_.rows.size(); ++i) {
            const db::Row &r = rows_.rows[i];
            if (c < r.size() && r[c] && !r[c]->empty() && seen[*r[c]] > 1)
                doubled_[i] = true;
        }
    }
    // Prepared once per read so that a keystroke only compares. A NULL becomes an empty text,
    // which keeps each text at its column's place.
    filterRows_.clear();
    filterRows_.reserve(rows_.rows.size());
    for (const db::Row &r : rows_.rows) {
        std::vector<std::string> texts;
        texts.reserve(r.size());
        for (const db::Value &v : r)
            texts.push_back(v.value_or(std::string()));
        filterRows_.emplace_back(texts);
    }
    endResetModel();
}

int PatientRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows_.rows.size());
}

int PatientRowsModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(headers_.size()); }

QVariant PatientRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return {};
    const db::Row &r = rows_.rows[size_t(index.row())];
    // The mark has no value in the database row, so this column must be answered before the length
    // test below, which would return nothing for it.
    if (marks_ && index.column() == headers_.size() - 1)
        return doubled_[size_t(index.row())] ? toQ(util::msg::duplicateMark) : QString();
    // A row may have fewer values than there are headers; the missing cells show empty.
    if (size_t(index.column()) >= r.size())
        return {};
    return toQ(r[size_t(index.column())].value_or(std::string()));
}

QVariant PatientRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= headers_.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    return headers_[section];
}

void PatientFilter::setTyped(const std::string &typedCp1252)
{
    // A reset, not a row filter's invalidation: that tells the view of every
    // run of hidden rows one by one, and the view's cost of each grows with
    // the rows (a keystroke over 10,000 rows took 40 ms instead of 2).
    beginResetModel();
    filter_ = util::RowFilter(typedCp1252);
    endResetModel();
}

// `row` counts in the source model, which is also the index into filterRows(). The cast requires
// that the source is a PatientRowsModel, as the window's constructor sets it. An empty filter lets
// every row through without a comparison.
bool PatientFilter::filterAcceptsRow(int row, const QModelIndex &) const
{
    const auto *model = static_cast<const PatientRowsModel *>(sourceModel());
    return filter_.empty() || filter_.matches(model->filterRows()[size_t(row)]);
}

// ---- the window

PatientListWindow::PatientListWindow(QWidget *parent)
    : QWidget(parent, Qt::Tool), filter(new QLineEdit(this)), table(new QTableView(this)), state(new QLabel(this)),
      model_(new PatientRowsModel(this)), proxy_(new PatientFilter(this))
{
    setObjectName(QStringLiteral("patientList"));
    resize(560, 360);
    filter->setObjectName(QStringLiteral("patientFilter"));
    filter->setPlaceholderText(toQ(util::msg::patientFilterHint));
    filter->setAccessibleName(toQ(util::msg::patientFilterName));
    table->setObjectName(QStringLiteral("patientTable"));
    table->setAccessibleName(toQ(util::msg::patientTableName));
    state->setObjectName(QStringLiteral("patientListState"));
    // Read by its text (the count, or why nothing could be read), announced as it changes.
    state->setAccessibleDescription(toQ(util::msg::patientStateName));
    proxy_->setSourceModel(model_);
    table->setModel(proxy_);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    // The columns are sized from the rows in view and 100 more, not from
    // every row read (measuring a thousand rows' text held the window 24 ms).
    table->horizontalHeader()->setResizeContentsPrecision(100);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setFocusPolicy(Qt::NoFocus); // the filter keeps the focus; Up and Down move the rows from there
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(filter);
    layout->addWidget(table, 1);
    layout->addWidget(state);
    filter->installEventFilter(this);
    connect(filter, &QLineEdit::textChanged, this, [this](const QString &text) {
        // The chosen row stays chosen while it still shows, else the first one.
        const QModelIndex was = proxy_->mapToSource(table->currentIndex());
        // The reset in setTyped clears the table's current index, so the chosen row was mapped to
        // the model beforehand. The model itself does not change here, so its row number stays
        // valid: model row 7 may move from table row 7 to row 2.
        proxy_->setTyped(fromQ(text));
        const QModelIndex now = was.isValid() ? proxy_->mapFromSource(model_->index(was.row(), 0)) : QModelIndex();
        if (now.isValid())
            table->setCurrentIndex(now);
        else if (proxy_->rowCount() > 0)
            table->setCurrentIndex(proxy_->index(0, 0));
        sayCount();
    });
    connect(table, &QTableView::doubleClicked, this, [this] { choose(); });
    setWindowTitle(toQ(util::msg::patientListTitle));
}

PatientListWindow::~PatientListWindow() = default;

int PatientListWindow::shown() const { return proxy_->rowCount(); }

void PatientListWindow::reading(const std::string &deploymentNumber)
{
    // Only another number empties the table, so that one deployment's patients do not stand under
    // the title of the next. Reading the same deployment again leaves the rows visible until the
    // new ones arrive.
    if (deploymentNumber != number_) {
        number_ = deploymentNumber;
        model_->setRows({}, {});
    }
    setWindowTitle(toQ(util::format(util::msg::patientListTitleOf, deploymentNumber)));
    say(toQ(util::msg::patientListReading));
}

void PatientListWindow::say(const QString &text)
{
    if (state->text() == text)
        return;
    state->setText(text);
    ui::announceNameChange(state);
}

void PatientListWindow::showRows(const session::PatientRows &rows, const QStringList &headers,
                                 const std::vector<std::size_t> &unique)
{
    // The ID is taken before setRows, whose reset clears the current index; a row number would not
    // do, since new rows may shift the others.
    const std::string keep = [&] {
        const QModelIndex at = table->currentIndex();
        return at.isValid() ? fromQ(proxy_->index(at.row(), 0).data().toString()) : std::string();
    }();
    model_->setRows(rows, headers, unique);
    table->resizeColumnsToContents();
    // The row chosen before stays chosen, or the newest.
    int row = 0;
    // Searches the rows that pass the filter, which stays in force across a read. If ID 41 stood
    // in row 3 and one new row came above it, it is found in row 4. If it is gone or hidden, row 0
    // is chosen.
    for (int r = 0; r < proxy_->rowCount(); ++r)
        if (fromQ(proxy_->index(r, 0).data().toString()) == keep)
            row = r;
    if (proxy_->rowCount() > 0)
        table->setCurrentIndex(proxy_->index(row, 0));
    sayCount();
}

void PatientListWindow::failed(const std::string &message)
{
    // The model is left alone; its read time decides the message. Zero means no rows have been
    // read, so there is no time to name.
    const session::PatientRows &last = model_->rows();
    const QString at = last.readAtMs ? QDateTime::fromMSecsSinceEpoch(last.readAtMs).toString(QStringLiteral("HH:mm:ss"))
                                     : QString();
    say(toQ(last.readAtMs ? util::format(util::msg::patientListStale, util::errorText(message), fromQ(at))
                          : util::format(util::msg::patientListUnread, util::errorText(message))));
}

void PatientListWindow::sayCount()
{
    // Compares the model's rows with those passing the filter: 12 and 12 give the plain count, 12
    // and 3 give both numbers.
    const int all = model_->rowCount(), now = proxy_->rowCount();
    say(toQ(now == all ? util::format(util::msg::patientsInDeployment, std::to_string(all))
                       : util::format(util::msg::patientsShownOf, std::to_string(now), std::to_string(all))));
}

void PatientListWindow::choose()
{
    // The current index belongs to the proxy, so a row hidden by the filter cannot be chosen. With
    // no current row nothing is emitted.
    const QModelIndex at = table->currentIndex();
    if (at.isValid())
        Q_EMIT chosen(fromQ(proxy_->index(at.row(), 0).data().toString()));
}

bool PatientListWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != filter || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    const int rows = proxy_->rowCount();
    // With no current row, -1 makes Down land on row 0, and the clamp turns Up's -2 into 0 as
    // well. In five rows, Down on row 4 gives 5 and is held at 4.
    const int row = table->currentIndex().isValid() ? table->currentIndex().row() : -1;
    switch (key->key()) {
    case Qt::Key_Down:
    case Qt::Key_Up:
        if (rows > 0) {
            const int next = std::clamp(row + (key->key() == Qt::Key_Down ? 1 : -1), 0, rows - 1);
            table->setCurrentIndex(proxy_->index(next, 0));
            table->scrollTo(proxy_->index(next, 0));
        }
        // Consumed even when the table is empty, so the arrow keys do not reach the filter field.
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        choose();
        return true;
    case Qt::Key_Escape:
        close();
        return true;
    default:
        // Other keys pass on to the line edit, whose textChanged then drives the filter.
        return QWidget::eventFilter(watched, event);
    }
}
