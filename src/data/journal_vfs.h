#pragma once
// A file layer beneath SQLite that gathers the rollback journal's writes. SQLite writes
// every page it saves to the journal as three calls (page number, page, checksum), so a
// transaction touching thousands of pages (a sync page, a restore) spent most of its time
// in write calls. The layer keeps consecutive journal writes in a buffer and hands them to
// the file below in one call: when the buffer is full, before any call that is no plain
// append (a read, a truncation, the size, a sync, a close) and so before every sync.
// SQLite trusts nothing of the journal that was not synced, and writes no database page
// before the journal is synced, so what survives a kill or a power cut is the same as
// without the layer. A write that fails below (a full disk, an I/O error, a short write)
// is reported by the call that flushed it, and the buffer keeps what it held: SQLite has
// changed those pages in its cache trusting the journal, and its rollback reads their old
// content back through the layer, which serves it from the buffer until the file holds
// it. No sync succeeds before it does, so a refused save rolls back whole, in the file
// and in the connection.
// A journal that cannot be created is refused as what stopped it (a full disk, an I/O
// error), not as a file that is not there.
// Every other file (the database itself, temporary files) goes straight to the layer below.
#include <string>

namespace tankora::journal_vfs {

// The name of the layer over the VFS named `base` (empty: SQLite's default), registered
// (not as default) on first use. A `base` SQLite does not know is given back unchanged,
// so that opening fails as it would have.
std::string over(const std::string& base);

}  // namespace tankora::journal_vfs
