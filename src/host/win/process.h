#pragma once
// What the program sets up on its first thread before the app starts (Windows only): a
// console for diagnostics and the thread's COM apartment.

namespace win {

enum class Console {
    attached,  // the console of the process that started us (a command prompt)
    opened,    // a console of our own, as a debugger is attached and there was none
    none,
};

// Attaches to the parent's console; when there is none and a debugger is attached,
// opens one of our own (openDebugConsole). Standard output or error that was not
// redirected is then pointed at the console, so diagnostics show there; a stream
// redirected to a file or pipe stays where it was sent.
Console startDiagnosticsConsole();
// Opens a console of the program's own and points standard output and error at it;
// false when no console could be made.
bool openDebugConsole();

// Windows then looks for a library loaded by name only in the program's folder and the
// system's: a file of the same name in the folder the program was started from (or on
// the PATH) is never loaded instead. False when the system refused.
bool keepLibrariesOutOfTheWorkingFolder();

// The calling thread's single-threaded COM apartment, entered at construction and left
// by leave() or the destructor, only when entering succeeded (a thread already in
// another apartment keeps it).
class ComApartment {
  public:
    ComApartment();
    ~ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    bool entered() const { return entered_; }
    void leave();

  private:
    bool entered_ = false;
};

}  // namespace win
