// The numbering mode of the repository's jobs: process-wide, with the per-thread value a
// job queued by RepoJobs::run carries to the worker.
#include "data/repo_run.h"

#include <atomic>

namespace tankora {

namespace {

// Written by the sync engine on the UI thread, read by jobs on the worker.
std::atomic<bool> g_serverNumbering{false};
// -1: no job override on this thread; else the numbering mode (0/1) of the running job.
thread_local signed char t_numbering = -1;

}  // namespace

void RepoJobs::setServerNumbering(bool on) {
    g_serverNumbering.store(on);
}

bool RepoJobs::serverNumbering() {
    const signed char o = numberingOverride();
    return o < 0 ? g_serverNumbering.load() : o != 0;
}

signed char RepoJobs::numberingOverride() {
    return t_numbering;
}
void RepoJobs::setNumberingOverride(signed char v) {
    t_numbering = v;
}

RepoJobs::NumberingScope::NumberingScope(bool on) : previous_(numberingOverride()) {
    setNumberingOverride(on ? 1 : 0);
}

RepoJobs::NumberingScope::~NumberingScope() {
    setNumberingOverride(previous_);
}

}  // namespace tankora
