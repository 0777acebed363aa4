#pragma once
// A checked program file held so that nobody can change it until it has started
// (Windows only): open for reading with read sharing only, so while the hold lasts no
// one can open it for writing, rename it, delete it or put another file in its place,
// and a hold is refused while anyone may still write to it. The program is then started
// by the same path, which names this file as long as it is held.
#include <cstddef>
#include <string>
#include <vector>

namespace win {

class HeldFile {
  public:
    explicit HeldFile(const std::wstring& path);
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    bool isOpen() const { return handle_ != nullptr; }
    // The system's error code of the open; 0 when it is open.
    unsigned long openError() const { return openError_; }
    const std::wstring& path() const { return path_; }

    // The SHA-256 of the whole file as read through the hold, 64 lower-case hexadecimal
    // digits; "" when it could not be read or hashed.
    std::string sha256Hex();

    // Starts the held file as a program with `arguments`, without waiting for it and
    // without handing it any of our handles. 0 once the process exists, else the
    // system's error code. The hold stays until the object goes.
    unsigned long start(const std::vector<std::wstring>& arguments);

    // Ends the hold; the file may be changed again.
    void release();

  private:
    std::wstring path_;
    void* handle_ = nullptr;
    unsigned long openError_ = 0;
};

// The command line that CommandLineToArgvW (and the C run time) splits into `program`
// and then `arguments`, each whole: quoted where it holds a blank, a tab or a quote, or
// is empty, with quotes and the backslashes before them escaped.
std::wstring commandLine(const std::wstring& program, const std::vector<std::wstring>& arguments);

// The system's message for error `code`, as UTF-8 without the line break; the code's
// number when the system has no message for it.
std::string errorText(unsigned long code);

}  // namespace win
