#include "faults.h"

#include "pg.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace tankora::server {

bool diskFull(const std::exception& e) {
    if (const auto* s = dynamic_cast<const SQLite::Exception*>(&e))
        return (s->getErrorCode() & 0xff) == SQLITE_FULL;
    if (const auto* p = dynamic_cast<const pg::Error*>(&e)) return p->sqlState == "53100";
    if (const auto* f = dynamic_cast<const std::system_error*>(&e))
        return f->code() == std::errc::no_space_on_device || f->code().value() == EDQUOT;
    return false;
}

Refusal noRoomRefusal() {
    return {507, "STORAGE_FULL", "The online service has no room to save this. Try again later."};
}

void logNoRoom(const std::string& what, const std::string& where) {
    std::fprintf(stderr, "tankora-server: DISK FULL: %s was refused, nothing of it kept; free space on %s\n",
                 what.c_str(), where.c_str());
}

Refusal failureRefusal(const std::string& method, const std::string& path, const std::exception& e) {
    if (diskFull(e)) {
        logNoRoom(method + " " + path, std::string("the disk of the database (") + e.what() + ")");
        return noRoomRefusal();
    }
    std::fprintf(stderr, "tankora-server: %s %s failed: %s\n", method.c_str(), path.c_str(), e.what());
    return {500, "SERVER_ERROR", "Something went wrong on the server. Try again later."};
}

}  // namespace tankora::server
