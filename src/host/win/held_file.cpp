#include "host/win/held_file.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include "host/win/text.h"

namespace win {
namespace {

HANDLE native(void* h) {
    return static_cast<HANDLE>(h);
}

// Appends `arg` as one argument of a command line: quoted when it has to be, with the
// backslashes before a quote (and before the closing quote) doubled.
void appendArgument(std::wstring& line, const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        if (c == L'"') slashes = slashes * 2 + 1;
        line.append(slashes, L'\\');
        slashes = 0;
        line += c;
    }
    line.append(slashes * 2, L'\\');
    line += L'"';
}

}  // namespace

HeldFile::HeldFile(const std::wstring& path) : path_(path) {
    // Read access only, and only reading shared: writers, renames and deletes are
    // refused from now on, and the open itself fails while a writer has it open.
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        openError_ = GetLastError();
        return;
    }
    handle_ = h;
}

HeldFile::~HeldFile() {
    release();
}

void HeldFile::release() {
    if (!handle_) return;
    CloseHandle(native(handle_));
    handle_ = nullptr;
}

std::string HeldFile::sha256Hex() {
    if (!handle_) return {};
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(native(handle_), start, nullptr, FILE_BEGIN)) return {};
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return {};
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool ok = BCRYPT_SUCCESS(BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0));
    std::vector<unsigned char> buffer(1 << 16);
    while (ok) {
        DWORD got = 0;
        if (!ReadFile(native(handle_), buffer.data(), DWORD(buffer.size()), &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0) break;
        ok = BCRYPT_SUCCESS(BCryptHashData(hash, buffer.data(), got, 0));
    }
    unsigned char digest[32];
    if (ok) ok = BCRYPT_SUCCESS(BCryptFinishHash(hash, digest, sizeof digest, 0));
    if (hash) BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(alg, 0);
    if (!ok) return {};
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : digest) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

unsigned long HeldFile::start(const std::vector<std::wstring>& arguments) {
    if (!handle_) return openError_ ? openError_ : ERROR_INVALID_HANDLE;
    std::wstring line = commandLine(path_, arguments);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // Its own process group, without our console or handles: it outlives the app,
    // which ends as soon as this returns.
    const DWORD flags = CREATE_NEW_PROCESS_GROUP | CREATE_DEFAULT_ERROR_MODE | DETACHED_PROCESS;
    if (!CreateProcessW(path_.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &si,
                        &pi))
        return GetLastError();
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return 0;
}

std::wstring commandLine(const std::wstring& program, const std::vector<std::wstring>& arguments) {
    // The program's name is split by other rules (up to the closing quote, no escapes);
    // a Windows path holds no quote.
    std::wstring line = L"\"" + program + L"\"";
    for (const std::wstring& a : arguments) {
        line += L' ';
        appendArgument(line, a);
    }
    return line;
}

std::string errorText(unsigned long code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        DWORD(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out = n > 0 ? toUtf8(text) : std::string();
    if (text) LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
    if (out.empty()) out = "error " + std::to_string(code);
    return out;
}

}  // namespace win
