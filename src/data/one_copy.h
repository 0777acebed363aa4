#pragma once
// One copy of the app per data folder. A second copy working on the same shop would go on
// with a file that a restore or a delete-all in the first has replaced, showing a shop
// that no longer exists and refusing every save. The claim is the system's lock on the
// data folder itself, which the system gives up when the process ends, however it ends:
// a copy that was killed or lost power never keeps the next start out, whichever user of
// the computer ran it. It makes no file and writes nothing, so a full disk cannot keep it
// from being taken and nothing waits for the disk when it is.
#include <QString>

#include <functional>

namespace tankora::one_copy {

enum class Claim {
    ours,       // this process holds the folder, until it ends
    elsewhere,  // another running process holds it
    unlocked,   // the folder cannot be locked here (missing, or a file system without
                // locks): only the window call can tell whether a copy is running
    denied,     // this user may not open the folder, so its lock cannot be taken
};

// Claims `folder` (created if missing) for this process. Claiming it again gives ours.
Claim claim(const QString& folder);

// Tests only: the call that locks the open folder (the system's flock without waiting)
// replaced by `lock`, which gives 0 or an errno; nullptr brings back the system's.
void setLockCall(std::function<int(int fd)> lock);

}  // namespace tankora::one_copy
