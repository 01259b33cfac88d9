#pragma once
// The deployment list `edb` as the window holds it: the rows of the last
// reading and the deployment the clerk works in. The reading itself runs
// elsewhere (off the window's thread); this only keeps the result.
#include "db/connection.h"

#include <string>

namespace session {

class DeploymentList {
public:
    DeploymentList(std::string name, std::string sql) : name_(std::move(name)), sql_(std::move(sql)) {}

    const std::string &name() const { return name_; }
    const std::string &sql() const { return sql_; }
    bool active() const { return active_; }

    // The first reading: its first row becomes current.
    void open(db::ResultSet rows);
    void close();
    // A new reading. The current row follows the chosen deployment (the same
    // EINSATZNUMMER) wherever it now stands, whatever else changed in it. When
    // it is no longer listed nothing is current, and it stays so until the clerk
    // chooses (returns the number that went away). The list never moves to
    // another deployment by itself; only when none was ever chosen (the list was
    // empty) does the first row become current.
    std::optional<std::string> refresh(db::ResultSet rows);

    // Throws the closed-dataset error while the list is not open.
    int recordCount() const;
    int currentRow() const { return current_; }
    // The clerk's choice (-1: none).
    void setCurrentRow(int row);
    const db::ResultSet &data() const { return data_; }
    // The text of `column` (ignoring ASCII case) in the current row; "" when
    // there is none. Throws when the list is closed or lacks the column.
    std::string fieldAsText(std::string_view column) const;
    // The same in any row, without throwing ("" when missing).
    std::string textAt(int row, std::string_view column) const;

private:
    void requireActive() const;
    int columnOf(std::string_view column) const;
    int rowOf(const std::string &number) const;

    std::string name_, sql_;
    bool active_ = false;
    db::ResultSet data_;
    int current_ = -1;
    bool chosenGone_ = false; // the chosen deployment left the list; nothing is chosen since
};

} // namespace session
