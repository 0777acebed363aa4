// The durable file calls of a backup, a restore and a delete-all on Windows, as far as
// wine shows them: the write-through rename puts the new file under the name in one step
// (over the old one, which stays whole when the move fails), the flushes work on files
// and folders others still have open, and every failure comes back as the system's code.
// That the bytes reach the platter is the system's promise for these flags.
// clang-format off
#include <windows.h>
// clang-format on

#include <string>

#include "host/win/durable.h"
#include "win_check.h"
#include "win_files.h"

namespace {

using wintest::contentOf;
using wintest::exists;
using wintest::put;

unsigned long code(DWORD e) {
    return static_cast<unsigned long>(e);
}

// The backup's and the restore's last step: the flushed copy takes the name, over the
// file that had it, and the copy's own name is gone.
void moveReplacesInOneStep() {
    wintest::Folder folder(L"tankora-durable-");
    const std::wstring part = folder.file(L"Tankora_backup_20261214_1331.db.part");
    const std::wstring name = folder.file(L"Tankora_backup_20261214_1331.db");
    WCHECK(put(part, "the new backup"));
    WCHECK(put(name, "the old one"));
    WCOMPARE(win::flushFile(part), 0ul, "flush of the copy");
    WCOMPARE(win::moveDurably(part, name), 0ul, "over the old file");
    WCOMPARE(contentOf(name), std::string("the new backup"), "over the old file");
    WCHECK(!exists(part));

    // To a name nobody has yet.
    const std::wstring fresh = folder.file(L"tankora.db");
    WCOMPARE(win::moveDurably(name, fresh), 0ul, "to a new name");
    WCOMPARE(contentOf(fresh), std::string("the new backup"), "to a new name");
    WCHECK(!exists(name));
}

// A failed move leaves both files as they were and says why.
void failedMoveChangesNothing() {
    wintest::Folder folder(L"tankora-durable-");
    const std::wstring shop = folder.file(L"tankora.db");
    const std::wstring copy = folder.file(L"tankora.db.restore");
    WCHECK(put(shop, "the shop"));
    WCOMPARE(win::moveDurably(folder.file(L"missing.db"), shop), code(ERROR_FILE_NOT_FOUND),
             "missing source");
    WCOMPARE(contentOf(shop), std::string("the shop"), "missing source");

    // The shop still open without delete sharing (as a connection of another program
    // would hold it): it cannot be replaced.
    WCHECK(put(copy, "the backup"));
    const HANDLE open = CreateFileW(shop.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    WCHECK(open != INVALID_HANDLE_VALUE);
    WCHECK(win::moveDurably(copy, shop) != 0ul);
    CloseHandle(open);
    WCOMPARE(contentOf(shop), std::string("the shop"), "target held open");
    WCOMPARE(contentOf(copy), std::string("the backup"), "target held open");
}

// A flush opens the file beside the handles others keep (a reader, a writer) and does
// not change it; a missing file or folder gives the system's code.
void flushesBesideOthers() {
    wintest::Folder folder(L"tankora-durable-");
    const std::wstring path = folder.file(L"tankora.db");
    WCHECK(put(path, "sixteen bytes!!!"));
    const HANDLE writer =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    WCHECK(writer != INVALID_HANDLE_VALUE);
    DWORD wrote = 0;
    WCHECK(WriteFile(writer, "SIXTEEN", 7, &wrote, nullptr) && wrote == 7);
    WCOMPARE(win::flushFile(path), 0ul, "beside a writer");
    CloseHandle(writer);
    WCOMPARE(contentOf(path), std::string("SIXTEEN bytes!!!"), "unchanged by the flush");

    WCOMPARE(win::flushFile(folder.file(L"missing.db")), code(ERROR_FILE_NOT_FOUND), "missing file");
    WCOMPARE(win::flushFolder(folder.file(L"missing")), code(ERROR_FILE_NOT_FOUND), "missing folder");
}

// Delete-all's last step: the folder flushed after the shop's files were removed, with a
// file still open in it.
void folderFlushAfterRemovals() {
    wintest::Folder folder(L"tankora-durable-");
    const std::wstring shop = folder.file(L"tankora.db");
    const std::wstring kept = folder.file(L"tkr_support.json");
    WCHECK(put(shop, "the shop"));
    WCHECK(put(kept, "{}"));
    const HANDLE reader = CreateFileW(kept.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    WCHECK(reader != INVALID_HANDLE_VALUE);
    WCHECK(DeleteFileW(shop.c_str()));
    WCOMPARE(win::flushFolder(folder.path), 0ul, "the folder");
    CloseHandle(reader);
    WCHECK(!exists(shop));
    WCOMPARE(contentOf(kept), std::string("{}"), "the file beside");
}

}  // namespace

int main() {
    return wintest::runAll({
        {"moveReplacesInOneStep", moveReplacesInOneStep},
        {"failedMoveChangesNothing", failedMoveChangesNothing},
        {"flushesBesideOthers", flushesBesideOthers},
        {"folderFlushAfterRemovals", folderFlushAfterRemovals},
    });
}
