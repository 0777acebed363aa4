#pragma once
// What a request that failed inside the service answers, and what the operator reads of
// it on standard error. A full disk (the store's, or the upload spool's) is said as such
// to both: the app tells the user the service has no room and to try later, the
// operator is told which disk to free; any other failure is the service's own fault.
#include "service.h"

#include <exception>
#include <string>

namespace tankora::server {

// Whether `e` says that a disk ran out of room: SQLite's SQLITE_FULL, PostgreSQL's
// disk_full (53100), or ENOSPC or EDQUOT of a file the service writes.
bool diskFull(const std::exception& e);

// The answer of a request refused for a full disk: 507 "STORAGE_FULL".
Refusal noRoomRefusal();

// The answer to request `method` `path` that failed with `e`, logged for the operator.
Refusal failureRefusal(const std::string& method, const std::string& path, const std::exception& e);

// Logs that `what` was refused for a full disk, which `where` names.
void logNoRoom(const std::string& what, const std::string& where);

}  // namespace tankora::server
