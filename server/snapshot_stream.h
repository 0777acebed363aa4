#pragma once
// An import's body ({"mode", "data": snapshot}) read from its spool file row by row: the
// whole shop is never a value in memory. One pass checks it all; a second, inside the
// write transaction, hands each row on.
#include <sync_wire.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <istream>
#include <string>

namespace tankora::server {

struct ImportHead {
    std::string mode;            // "" when absent or not a text
    int64_t exportedAt = -1;     // ms since the epoch
    nlohmann::ordered_json shop;  // null when absent
};

struct ImportCheck {
    enum class Fault { none, badRequest, badSnapshot };
    Fault fault = Fault::none;
    std::string why;  // for a bad snapshot: what is wrong with it
};

// Reads the whole body from `in` and checks it as the upload needs it: JSON, an object
// with "mode" and "data", and in "data" a Tankora snapshot of schema 1 with an export time
// and the 14 lists of complete, live rows, no uid twice in a table. Fills `head`.
ImportCheck checkImport(std::istream& in, ImportHead& head);

// Watches an import's bytes as they arrive for what the parser would have to hold whole
// before any check could see it: a text longer than the largest value a row reader
// takes, a bare number or word longer than 1 KiB, or more than 1 MiB of blanks and
// punctuation with no text or number between.
class SpoolScan {
  public:
    // False once such a value has come.
    bool feed(const char* data, size_t len);
    bool tooLarge() const { return tooLarge_; }

  private:
    bool inString_ = false, escaped_ = false, tooLarge_ = false;
    size_t run_ = 0, gap_ = 0;
};

// A new spool file's template for mkstemp, in `dir`. It names the process, so that a later
// start can tell the files left by one that is gone.
std::string spoolTemplate(const std::string& dir);
// Makes `dir` (0700) when it is missing and removes the spool files in it of processes
// that no longer run (killed in the middle of an upload). Returns how many went.
int prepareSpoolDir(const std::string& dir);

// Hands every row of "data.tables" to `row`, in the body's order, one at a time. Meant for
// a body that passed checkImport. False when the body cannot be read.
bool forEachRow(std::istream& in,
                const std::function<void(const wire::Table&, const nlohmann::ordered_json&)>& row);

}  // namespace tankora::server
