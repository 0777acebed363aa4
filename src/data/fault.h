#pragma once
// What the user reads when the disk or the file system refuses the shop's work. SQLite and
// the system say it in their own English words ("database or disk is full", "attempt to
// write a readonly database", "<file>: No space left on device"), which tell a shop owner
// neither what happened in their language nor what to do. The common faults get texts of
// their own, in the user's language, that say what to do; the raw words go to the log.
// Every way a failure becomes a toast or an error line goes through userText().
#include <QString>

#include <exception>
#include <stdexcept>

namespace tankora {

// A file call the system refused. what() is "<file name>: <the system's words>"; code()
// the system's error number (errno), 0 when it is not known.
class FileError : public std::runtime_error {
  public:
    FileError(const QString& path, const QString& why, int code);
    int code() const { return code_; }

  private:
    int code_;
};

namespace fault {

enum class Kind {
    other,     // none of the common faults: the failure's own text stands
    diskFull,  // no space left (or the user's quota used up)
    readOnly,  // the file or its folder may not be written
    gone,      // the shop's file was replaced, moved or removed under the app (SQLite's codes)
    io,        // the disk failed to read or write
};

// By SQLite's (extended) result code, and by the system's error number.
Kind ofSqlite(int extendedCode);
Kind ofErrno(int code);
// Of a failure: SQLite's exceptions by their code, FileError by its number, other
// failures by the engine's and the system's fixed English words in their text.
Kind of(const std::exception& e);

// The translated text of a common fault ("fault_disk_full", ...); empty for other.
QString text(Kind k);

// The text the user sees for `e`: a common fault's own text (the raw words logged),
// else the failure's own text; a failure of no known type: "unknown_error".
QString userText(std::exception_ptr e);
QString userText(const std::exception& e);

}  // namespace fault
}  // namespace tankora
