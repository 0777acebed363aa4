#pragma once
// One copy of the app per data folder. A second copy working on the same shop would go on
// with a file that a restore or a delete-all in the first has replaced, showing a shop
// that no longer exists and refusing every save. The claim is a lock file in the data
// folder that the system gives up when the process ends, however it ends: a copy that was
// killed or lost power never keeps the next start out.
#include <QString>

namespace tankora::one_copy {

enum class Claim {
    ours,       // this process holds the folder, until it ends
    elsewhere,  // another running process holds it
    none,       // no lock can be made there (a read-only folder): nobody can write it
};

// Claims `folder` (created if missing) for this process. Claiming it again gives ours.
Claim claim(const QString& folder);

// The name of the lock file in the data folder.
QString lockFileName();

}  // namespace tankora::one_copy
