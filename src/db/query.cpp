/*
 * Holds the rows of one SELECT in memory together with a current row, where -1 means none. open()
 * and refresh() fetch all rows through the connection's healing(), which may run the query a
 * second time on a new attachment. Reading fields and moving the current row then work on the copy
 * without the database.
 */
#include "db/query.h"

#include "util/ascii.h"
#include "util/errors.h"
#include "util/messages.h"

namespace db {

void Query::open()
{
    if (active_)
        return;
    data_ = conn_.healing([this] { return conn_.query(sql_); });
    active_ = true;
    current_ = data_.rows.empty() ? -1 : 0;
    if (onRowsChanged)
        onRowsChanged();
}

void Query::close()
{
    active_ = false;
    data_ = {};
    current_ = -1;
    if (onRowsChanged)
        onRowsChanged();
}

void Query::refresh()
{
    requireActive();
    std::optional<Row> noted;
    if (current_ >= 0 && size_t(current_) < data_.rows.size())
        noted = data_.rows[size_t(current_)];
    const std::vector<Column> oldColumns = data_.columns;

    // Fetched into a separate result, so an exception here leaves the old rows and the current row
    // as they were.
    ResultSet fresh = conn_.healing([this] { return conn_.query(sql_); });

    int found = fresh.rows.empty() ? -1 : 0;
    if (noted && fresh.columns.size() == oldColumns.size()) {
        for (size_t r = 0; r < fresh.rows.size(); ++r) {
            bool equal = true;
            // Columns not comparable on both sides are skipped. If none is comparable, the first
            // row already counts as equal.
            for (size_t c = 0; c < fresh.columns.size() && equal; ++c)
                if (oldColumns[c].comparable && fresh.columns[c].comparable)
                    equal = fresh.rows[r][c] == (*noted)[c];
            if (equal) {
                found = int(r);
                break;
            }
        }
    }
    data_ = std::move(fresh);
    current_ = found;
    if (onRowsChanged)
        onRowsChanged();
}

int Query::recordCount() const
{
    requireActive();
    return int(data_.rows.size());
}

void Query::setCurrentRow(int row)
{
    // With three rows, -1 to 2 are accepted. Other values and the present row are ignored without
    // a callback.
    if (row < -1 || row >= int(data_.rows.size()) || row == current_)
        return;
    current_ = row;
    if (onCurrentChanged)
        onCurrentChanged();
}

std::string Query::fieldAsText(std::string_view column) const
{
    requireActive();
    for (size_t c = 0; c < data_.columns.size(); ++c) {
        if (!util::equalsNoCase(data_.columns[c].name, column))
            continue;
        // Checked only after the column was found, so a wrong column name throws even when there
        // is no current row.
        if (current_ < 0 || size_t(current_) >= data_.rows.size())
            return {};
        return data_.rows[size_t(current_)][c].value_or(std::string());
    }
    throw util::Error(util::format(util::msg::fieldNotFound, name_, column));
}

void Query::requireActive() const
{
    if (!active_)
        throw util::Error(util::format(util::msg::closedDataset, name_));
}

} // namespace db
