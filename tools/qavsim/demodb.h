#pragma once
// The demo database: deployments to choose from and the patient table that the
// sample mask fills.
#include <string>

namespace qavsim {

// Creates the database at `connectionString` (host:path, or a path for the
// embedded engine) with tables PATEINGABE and PATIENTEN and sample deployments.
void createDemoDatabase(const std::string &connectionString, const std::string &user,
                        const std::string &password);

// The SYSDBA password that Debian's server package generated (readable by root),
// or empty. For set-up, tests and benchmarks on this machine.
std::string localServerPassword();

} // namespace qavsim
