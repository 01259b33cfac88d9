/*
 * Keeps the rows of the latest reading together with the index of the row being worked in. Each
 * new reading replaces the rows, and the index is found again through the row's number, not its
 * position. current_ is -1 while nothing is chosen, and chosenGone_ tells a lost choice from one
 * never made.
 */
#include "session/deploymentlist.h"

#include "util/ascii.h"
#include "util/errors.h"
#include "util/messages.h"

#include <algorithm>

namespace session {

namespace {
constexpr std::string_view numberColumn = "EINSATZNUMMER";
}

void DeploymentList::open(db::ResultSet rows)
{
    data_ = std::move(rows);
    active_ = true;
    chosenGone_ = false;
    current_ = data_.rows.empty() ? -1 : 0;
}

void DeploymentList::close()
{
    active_ = false;
    data_ = {};
    current_ = -1;
    chosenGone_ = false;
}

std::optional<std::string> DeploymentList::refresh(db::ResultSet rows)
{
    // Read before data_ is replaced, because current_ is an index into the old rows.
    const std::string chosen = current_ >= 0 ? textAt(current_, numberColumn) : std::string();
    const bool hadChoice = current_ >= 0;
    data_ = std::move(rows);
    active_ = true;
    // The index is kept but clamped: from row 4 with three new rows it becomes 2, and with no rows
    // -1.
    if (hadChoice && columnOf(numberColumn) < 0) {
        // Without numbers there is nothing to follow (and nothing can be saved).
        current_ = std::min(current_, int(data_.rows.size()) - 1);
        return std::nullopt;
    }
    if (hadChoice) {
        // If a number occurs twice, the first row with it becomes current.
        current_ = rowOf(chosen);
        if (current_ < 0) {
            chosenGone_ = true;
            return chosen;
        }
        return std::nullopt;
    }
    // Nothing chosen: the first row only while the clerk never lost a choice.
    current_ = !chosenGone_ && !data_.rows.empty() ? 0 : -1;
    return std::nullopt;
}

int DeploymentList::recordCount() const
{
    requireActive();
    return int(data_.rows.size());
}

void DeploymentList::setCurrentRow(int row)
{
    // The size is cast to int because -1 compared with an unsigned size would count as too large
    // and be rejected. Choosing -1 leaves chosenGone_ as it was.
    if (row < -1 || row >= int(data_.rows.size()))
        return;
    current_ = row;
    if (row >= 0)
        chosenGone_ = false;
}

int DeploymentList::columnOf(std::string_view column) const
{
    for (std::size_t c = 0; c < data_.columns.size(); ++c)
        if (util::equalsNoCase(data_.columns[c].name, column))
            return int(c);
    return -1;
}

int DeploymentList::rowOf(const std::string &number) const
{
    const int c = columnOf(numberColumn);
    for (std::size_t r = 0; c >= 0 && r < data_.rows.size(); ++r)
        if (data_.rows[r][std::size_t(c)].value_or(std::string()) == number)
            return int(r);
    return -1;
}

std::string DeploymentList::fieldAsText(std::string_view column) const
{
    requireActive();
    const int c = columnOf(column);
    // Checked here because textAt returns "" for an unknown column, just as for a null field.
    if (c < 0)
        throw util::Error(util::format(util::msg::fieldNotFound, name_, column));
    return textAt(current_, column);
}

std::string DeploymentList::textAt(int row, std::string_view column) const
{
    const int c = columnOf(column);
    if (c < 0 || row < 0 || std::size_t(row) >= data_.rows.size())
        return {};
    return data_.rows[std::size_t(row)][std::size_t(c)].value_or(std::string());
}

void DeploymentList::requireActive() const
{
    if (!active_)
        throw util::Error(util::format(util::msg::closedDataset, name_));
}

} // namespace session
