#pragma once
// The sign-in token kept for the current user only, in one file beside the database.
// With the system's protector (the host gives it on Windows: the user's data
// protection) the file holds the JSON object {"token"} as the protector's blob. Without
// one (Linux): the token goes to the desktop's secret service when one answers (the file
// then names its item), else the file holds the JSON object itself, mode 0600 in a
// folder of mode 0700. Every write replaces the file atomically and reaches the disk.
// A plain file of an older install is read as well, and rewritten protected at once.
//
// The keyring and the protector may take long to answer (a locked keyring asks its
// password; a bus that is slow to reply), so the UI thread goes through readLater and
// writeLater: one thread of their own runs every such call, one at a time and in the order
// asked, so a store comes before a later read or delete.
#include <QFuture>
#include <QString>

#include <memory>

namespace tankora {
class SecretProtector;
}

namespace tankora::token_store {

// The protector every later read and write goes through; null: none (the default).
// Given by the host at start, before the first read.
void setProtector(std::shared_ptr<const SecretProtector> protector);

// The token in the file at `path`: "" when the file is missing, unreadable, cannot be
// unprotected, is no JSON object, or has no "token" (a non-text one is read in its text
// form). A plain file is rewritten protected (failures of that rewrite are dropped: the
// old file stays as it was).
QString read(const QString& path);

// Stores `token` protected at `path`, replacing what was there; an empty token deletes
// the file (and its secret-service item). Throws std::runtime_error when it cannot.
void write(const QString& path, const QString& token);

// read() and write() on the token store's own thread, after every call asked before.
// The futures end on that thread; a failure of write() is the future's.
QFuture<QString> readLater(const QString& path);
QFuture<void> writeLater(const QString& path, const QString& token);
// The token's file is read, then deleted (failures dropped), as one step on that thread:
// the token it held, "" when none.
QFuture<QString> takeLater(const QString& path);

// How a write protects the token on this computer now.
enum class Form { file, secretService, systemProtector };
Form currentForm();

}  // namespace tankora::token_store
