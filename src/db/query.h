#pragma once
// A named, re-executable query with a current row: the deployment list.
#include "db/connection.h"

#include <functional>

namespace db {

class Query {
public:
    Query(Connection &connection, std::string name, std::string sql)
        : conn_(connection), name_(std::move(name)), sql_(std::move(sql))
    {
    }

    const std::string &name() const { return name_; }
    const std::string &sql() const { return sql_; }
    bool active() const { return active_; }

    // Executes the query; its first row becomes current.
    void open();
    void close();
    // Executes anew. The current row stays on the first row whose comparable
    // values all equal the ones noted before; otherwise the first row is current.
    // A failure leaves the query open with its previous rows.
    void refresh();

    int recordCount() const;
    int currentRow() const { return current_; }
    void setCurrentRow(int row);
    const ResultSet &data() const { return data_; }
    // The text of `column` (ignoring ASCII case) in the current row.
    std::string fieldAsText(std::string_view column) const;

    // Called after the rows or the current row changed.
    std::function<void()> onRowsChanged;
    std::function<void()> onCurrentChanged;

private:
    void requireActive() const;

    Connection &conn_;
    std::string name_, sql_;
    bool active_ = false;
    ResultSet data_;
    int current_ = -1;
};

} // namespace db
