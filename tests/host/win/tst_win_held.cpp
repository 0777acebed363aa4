// The checked installer held while it starts: a hold refused while anyone may write, no
// writing, deleting, renaming or replacing during it (and all of that possible again
// after it), the digest read through it, command lines that split back into the same
// arguments, and the held program started with them.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <string>
#include <vector>

#include "host/win/held_file.h"
#include "host/win/text.h"
#include "win_check.h"
#include "win_files.h"

namespace {

// The program tst_win_held starts, built into held_child\ below this test's folder.
std::wstring childProgram() {
    wchar_t exe[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring dir(exe, n);
    dir.resize(dir.find_last_of(L'\\') + 1);
    return dir + L"held_child\\held_child.exe";
}

// The checked file's writer (a handle as the download's, sharing reading and writing)
// keeps the hold out; once it is closed the hold is taken.
void holdRefusedWhileWritable() {
    wintest::Folder folder(L"tankora-held-");
    const std::wstring path = folder.file(L"Tankora-Setup-v1.3.1.exe");
    const HANDLE writer =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    WCHECK(writer != INVALID_HANDLE_VALUE);
    {
        win::HeldFile held(path);
        WCHECK(!held.isOpen());
        WCOMPARE(held.openError(), static_cast<unsigned long>(ERROR_SHARING_VIOLATION), "writer open");
    }
    CloseHandle(writer);
    win::HeldFile held(path);
    WCHECK(held.isOpen());
    WCOMPARE(held.openError(), 0ul, "writer closed");

    win::HeldFile missing(folder.file(L"missing.exe"));
    WCHECK(!missing.isOpen());
    WCOMPARE(missing.openError(), static_cast<unsigned long>(ERROR_FILE_NOT_FOUND), "missing");
    WCOMPARE(missing.start({}), static_cast<unsigned long>(ERROR_FILE_NOT_FOUND), "start of a missing file");
    WCHECK(missing.sha256Hex().empty());
}

// Every way of changing or swapping the held file fails while it is held and works
// after the hold ends; reading it still works during the hold.
void noChangeDuringTheHold() {
    wintest::Folder folder(L"tankora-held-");
    const std::wstring path = folder.file(L"checked.exe");
    const std::wstring other = folder.file(L"other.exe");
    const std::wstring moved = folder.file(L"moved.exe");
    WCHECK(wintest::put(path, "checked"));
    WCHECK(wintest::put(other, "swapped"));

    const auto tryWrite = [&] {
        const HANDLE h =
            CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        CloseHandle(h);
        return true;
    };
    win::HeldFile held(path);
    WCHECK(held.isOpen());
    WCHECK(!tryWrite());
    WCHECK(!DeleteFileW(path.c_str()));
    WCHECK(!MoveFileExW(other.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
    WCHECK(!MoveFileExW(path.c_str(), moved.c_str(), 0));
    WCOMPARE(wintest::contentOf(path), std::string("checked"), "read during the hold");

    held.release();
    WCHECK(tryWrite());
    WCHECK(MoveFileExW(other.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
    WCOMPARE(wintest::contentOf(path), std::string("swapped"), "after the hold");
}

// The digest of the whole file through the hold, also over many reads.
void digestThroughTheHold() {
    struct Row {
        const char* name;
        std::string content;
        const char* sha256;
    };
    const std::vector<Row> rows = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"a million a", std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    wintest::Folder folder(L"tankora-held-");
    for (const Row& row : rows) {
        const std::wstring path = folder.file(L"digest.bin");
        WCHECK(wintest::put(path, row.content));
        win::HeldFile held(path);
        WCOMPARE(held.sha256Hex(), std::string(row.sha256), row.name);
        // A second digest starts from the beginning again.
        WCOMPARE(held.sha256Hex(), std::string(row.sha256), row.name);
        held.release();
        DeleteFileW(path.c_str());
    }
}

// The command line splits back into the program and exactly the arguments given.
void commandLinesSplitBack() {
    const std::vector<std::vector<std::wstring>> rows = {
        {},
        {L"/SILENT", L"/SUPPRESSMSGBOXES", L"/NORESTART", L"/CLOSEAPPLICATIONS"},
        {L"two words", L"tab\there", L""},
        {L"say \"hi\"", L"\"", L"\\\"", L"back\\slash"},
        {L"trailing\\", L"trailing two\\\\", L"C:\\Program Files\\"},
        {L"\x00e9t\x00e9", L"\\\\server\\share"},
    };
    const std::wstring program =
        L"C:\\Users\\Shop Owner\\AppData\\Local\\Temp\\tankora_update_x\\Tankora-Setup-v1.3.1.exe";
    int rowNo = 0;
    for (const auto& args : rows) {
        const std::string row = "row " + std::to_string(rowNo++);
        const std::wstring line = win::commandLine(program, args);
        int count = 0;
        wchar_t** argv = CommandLineToArgvW(line.c_str(), &count);
        WCHECK(argv != nullptr);
        if (!argv) continue;
        WCOMPARE(count, int(args.size()) + 1, row);
        if (count == int(args.size()) + 1) {
            WCOMPARE(std::wstring(argv[0]), program, row);
            for (size_t i = 0; i < args.size(); ++i) WCOMPARE(std::wstring(argv[i + 1]), args[i], row);
        }
        LocalFree(argv);
    }
}

// The held program is what runs, with its arguments, though a swap was tried during the
// hold; a held file that is no program fails to start with the system's reason.
void heldProgramStarts() {
    wintest::Folder folder(L"tankora-held-");
    const std::wstring path = folder.file(L"Tankora-Setup-v1.3.1.exe");
    WCHECK(CopyFileW(childProgram().c_str(), path.c_str(), TRUE));
    const std::wstring other = folder.file(L"other.exe");
    WCHECK(wintest::put(other, "not a program"));
    const std::wstring mark = folder.file(L"mark.txt");

    win::HeldFile held(path);
    WCHECK(held.isOpen());
    // A swap in one step (replacing it) or in two (moving it away, then another in).
    WCHECK(!MoveFileExW(other.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
    if (MoveFileExW(path.c_str(), folder.file(L"away.exe").c_str(), 0)) {
        wintest::fail(__FILE__, __LINE__, "the held file was moved away");
        MoveFileExW(other.c_str(), path.c_str(), 0);
    }
    const std::vector<std::wstring> args = {mark,         L"/SILENT",    L"/SUPPRESSMSGBOXES",
                                            L"two words", L"say \"hi\"", L"end\\"};
    WCOMPARE(held.start(args), 0ul, "start");
    std::string ran;
    for (int i = 0; i < 200 && ran.empty(); ++i) {
        Sleep(100);
        ran = wintest::contentOf(mark);
    }
    WCOMPARE(ran, std::string("ran\n/SILENT\n/SUPPRESSMSGBOXES\ntwo words\nsay \"hi\"\nend\\\n"),
             "the held program ran");
    held.release();

    win::HeldFile notAProgram(other);
    WCHECK(notAProgram.isOpen());
    const unsigned long e = notAProgram.start({mark});
    WCHECK(e != 0);
    WCHECK(!win::errorText(e).empty());
}

void errorTexts() {
    WCHECK(!win::errorText(ERROR_SHARING_VIOLATION).empty());
    WCHECK(win::errorText(ERROR_SHARING_VIOLATION).find('\n') == std::string::npos);
    // A code the system has no message for still says something.
    WCOMPARE(win::errorText(0x2FFFFFFF), std::string("error 805306367"), "unknown code");
}

}  // namespace

int main() {
    return wintest::runAll({
        {"holdRefusedWhileWritable", holdRefusedWhileWritable},
        {"noChangeDuringTheHold", noChangeDuringTheHold},
        {"digestThroughTheHold", digestThroughTheHold},
        {"commandLinesSplitBack", commandLinesSplitBack},
        {"heldProgramStarts", heldProgramStarts},
        {"errorTexts", errorTexts},
    });
}
