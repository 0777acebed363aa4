// The program's resources, linked into this test from the same resource script and read
// back as Windows reads them: the version block through the version API (numbers and
// texts from the build's one version setting), the manifest, and icon group 101.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/version.h"
#include "win_check.h"

namespace {

std::vector<unsigned char> versionBlock() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n == 0 || n == MAX_PATH) return {};
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0) return {};
    std::vector<unsigned char> block(size);
    if (!GetFileVersionInfoW(path, 0, size, block.data())) return {};
    return block;
}

std::string utf8(const wchar_t* w, UINT units) {
    std::string out;
    for (UINT i = 0; i < units && w[i]; ++i) out += w[i] < 0x80 ? char(w[i]) : '?';
    return out;
}

// The version numbers as "1.3.0.18".
std::string dotted(DWORD ms, DWORD ls) {
    return std::to_string(HIWORD(ms)) + "." + std::to_string(LOWORD(ms)) + "." + std::to_string(HIWORD(ls)) +
           "." + std::to_string(LOWORD(ls));
}

const std::string kDotted =
    std::to_string(TANKORA_VERSION_MAJOR) + "." + std::to_string(TANKORA_VERSION_MINOR) + "." +
    std::to_string(TANKORA_VERSION_PATCH) + "." + std::to_string(TANKORA_BUILD_NUMBER);

void fixedVersion() {
    std::vector<unsigned char> block = versionBlock();
    WCHECK(!block.empty());
    if (block.empty()) return;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    WCHECK(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &len) && fixed);
    if (!fixed) return;
    WCOMPARE(fixed->dwSignature, DWORD(0xFEEF04BD), "signature");
    WCOMPARE(dotted(fixed->dwFileVersionMS, fixed->dwFileVersionLS), kDotted, "file version");
    WCOMPARE(dotted(fixed->dwProductVersionMS, fixed->dwProductVersionLS), kDotted, "product version");
    WCOMPARE(fixed->dwFileType, DWORD(VFT_APP), "file type");
    WCOMPARE(kDotted, std::string("1.3.0.18"), "the version this build states");
}

void translationAndStrings() {
    std::vector<unsigned char> block = versionBlock();
    WCHECK(!block.empty());
    if (block.empty()) return;
    WORD* lang = nullptr;
    UINT len = 0;
    WCHECK(
        VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&lang), &len));
    WCOMPARE(len, UINT(4), "one translation");
    if (lang && len >= 4) {
        WCOMPARE(lang[0], WORD(0x0409), "US English");
        WCOMPARE(lang[1], WORD(1252), "code page 1252");
    }
    const std::string full = TANKORA_VERSION_FULL;
    struct Row {
        const wchar_t* key;
        std::string value;
    } rows[] = {
        {L"CompanyName", "Kelvaro Tech"},
        {L"FileDescription", "Tankora: LPG gas shop software"},
        {L"FileVersion", full},
        {L"InternalName", "Tankora"},
        {L"OriginalFilename", "Tankora.exe"},
        {L"ProductName", "Tankora"},
        {L"ProductVersion", full},
    };
    for (const Row& r : rows) {
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904E4\\") + r.key;
        wchar_t* value = nullptr;
        UINT units = 0;
        const bool found =
            VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &units);
        const std::string name = utf8(r.key, 64);
        WCOMPARE(found, true, name);
        if (found && value) WCOMPARE(utf8(value, units), r.value, name);
    }
    WCOMPARE(full, std::string("1.3.0+18"), "FileVersion text");
}

std::string resource(LPCWSTR name, LPCWSTR type) {
    HRSRC res = FindResourceW(nullptr, name, type);
    if (!res) return {};
    HGLOBAL h = LoadResource(nullptr, res);
    const void* data = h ? LockResource(h) : nullptr;
    return data ? std::string(static_cast<const char*>(data), SizeofResource(nullptr, res)) : std::string();
}

void manifest() {
    const std::string m = resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    WCHECK(!m.empty());
    WCHECK(m.find("level=\"asInvoker\"") != std::string::npos);
    WCHECK(m.find("uiAccess=\"false\"") != std::string::npos);
    WCHECK(m.find(">PerMonitorV2<") != std::string::npos);
    // Windows 10's compatibility id.
    WCHECK(m.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}") != std::string::npos);
}

void iconGroup() {
    // GRPICONDIR: reserved, type 1, count; then 14-byte entries (width, height, colours,
    // reserved, planes, bits, bytes, id).
    const std::string g = resource(MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(14));
    WCHECK(g.size() >= 6);
    if (g.size() < 6) return;
    auto u16 = [&](size_t at) { return unsigned(uint8_t(g[at])) | unsigned(uint8_t(g[at + 1])) << 8; };
    WCOMPARE(u16(2), 1u, "icon type");
    const unsigned count = u16(4);
    WCOMPARE(g.size(), size_t(6 + 14 * count), "group size");
    std::vector<int> sizes;
    for (unsigned i = 0; i < count && 6 + 14 * (i + 1) <= g.size(); ++i) {
        const size_t e = 6 + 14 * i;
        const int w = uint8_t(g[e]) == 0 ? 256 : uint8_t(g[e]);
        sizes.push_back(w);
        WCOMPARE(u16(e + 6), 32u, "bits of " + std::to_string(w));
        const unsigned id = u16(e + 12);
        WCHECK(!resource(MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3)).empty());
    }
    WCOMPARE(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}), "sizes");
}

}  // namespace

int main() {
    return wintest::runAll({
        {"fixedVersion", fixedVersion},
        {"translationAndStrings", translationAndStrings},
        {"manifest", manifest},
        {"iconGroup", iconGroup},
    });
}
