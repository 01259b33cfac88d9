#pragma once
// What one request to the database worker ends with. Every request is a job
// of the same shape: it starts on the worker (its connection opened first),
// has exactly one result on the window's thread, either its value or a
// failure with its text, and a deadline after which that result is "the
// database does not answer".
#include "session/record.h"

#include <exception>
#include <optional>
#include <string>

namespace session {

enum class Failure {
    None,
    Refused,       // the database refused the statement (or a value cannot be stored)
    Unreachable,   // the attachment is gone or could not be made
    Timeout,       // no answer within the deadline
    OtherDatabase, // the record belongs to another database
    Local,         // the journal could not note the row: nothing was committed
    Changed,       // a correction's row was changed by another station, or is gone: nothing changed
    Duplicate,     // a new patient's unique value is in the deployment already: nothing stored
};

// A failure and its text (Windows-1252, as every message of the program).
struct JobError {
    Failure failure = Failure::None;
    std::string text{};
    // Timeout only: the row whose commit was on its way at the deadline.
    std::optional<state::NotedRow> onItsWay{};
};

// Which failure an exception of a job is.
JobError classify(std::exception_ptr e);

template <class T>
struct JobResult {
    std::optional<T> value{}; // set exactly when the job succeeded
    JobError error{};
    bool ok() const { return value.has_value(); }
};

} // namespace session
