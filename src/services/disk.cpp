#include "services/disk.h"

#include "data/fault.h"

#include <QFile>
#include <QFileDevice>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tankora {
namespace {

// Read before anything else can change errno; `code` is given where the number is known.
[[noreturn]] void fileError(const QString& path, const QString& why, int code = errno) {
    throw FileError(path, why, code);
}

std::filesystem::path fsPath(const QString& p) {
    return std::filesystem::path(p.toStdU16String());
}

Disk g_real;
std::atomic<Disk*> g_system{nullptr};
std::atomic<Disk*> g_current{nullptr};

}  // namespace

void Disk::copy(const QString& from, const QString& to, const std::function<void(qint64, qint64)>& progress) {
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly)) fileError(from, in.errorString());
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) fileError(to, out.errorString());
    copyBytes(in, out, progress);
    out.close();
    if (out.error() != QFileDevice::NoError) fileError(to, out.errorString());
}

void Disk::copyBytes(QFile& in, QFileDevice& out, const std::function<void(qint64, qint64)>& progress) {
    const qint64 total = in.size();
    qint64 done = 0;
#ifdef Q_OS_LINUX
    // In the kernel, without passing every byte through this process (and a shared
    // extent where the file system offers one). Another file system, or an older kernel,
    // falls back to plain reads and writes from where it stopped.
    while (done < total) {
        const ssize_t n =
            ::copy_file_range(in.handle(), nullptr, out.handle(), nullptr, size_t(qint64(8) << 20), 0);
        if (n <= 0) break;
        done += n;
        if (progress) progress(done, total);
    }
    if (done > 0 && (!in.seek(done) || !out.seek(done))) fileError(out.fileName(), out.errorString());
#endif
    // A buffer no larger than what is left: after the kernel's copy this read only finds
    // the end of the file.
    QByteArray chunk(qsizetype(std::clamp(total - done, qint64(64) << 10, qint64(4) << 20)),
                     Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(chunk.data(), chunk.size());
        if (n < 0) fileError(in.fileName(), in.errorString());
        if (n == 0) break;
        if (out.write(chunk.constData(), n) != n) fileError(out.fileName(), out.errorString());
        done += n;
        if (progress) progress(done, std::max(total, done));
    }
    if (!out.flush()) fileError(out.fileName(), out.errorString());
}

void Disk::sync(const QString& path) {
#ifdef Q_OS_WIN
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite)) fileError(path, f.errorString());
    if (::_commit(f.handle()) != 0) fileError(path, QStringLiteral("could not be flushed to disk"));
#else
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fileError(path, QString::fromLocal8Bit(std::strerror(errno)));
    const bool ok = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!ok) fileError(path, QString::fromLocal8Bit(std::strerror(error)), error);
#endif
}

void Disk::rename(const QString& from, const QString& to) {
    std::error_code ec;
    std::filesystem::rename(fsPath(from), fsPath(to), ec);
    if (ec) fileError(to, QString::fromStdString(ec.message()), ec.value());
}

void Disk::remove(const QString& path) {
    QFile f(path);
    if (f.exists() && !f.remove()) fileError(path, f.errorString());
}

void Disk::create(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) fileError(path, f.errorString());
    f.close();
}

void Disk::syncFolder(const QString& folder) {
#ifndef Q_OS_WIN
    // A file system that cannot sync a folder (some network ones) has nothing more to
    // give. Windows has its own form, which the host gives (setSystem).
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
#else
    Q_UNUSED(folder);
#endif
}

Disk& Disk::current() {
    if (Disk* d = g_current.load()) return *d;
    Disk* system = g_system.load();
    return system ? *system : g_real;
}

void Disk::setSystem(Disk* disk) {
    g_system.store(disk);
}

void Disk::setCurrent(Disk* disk) {
    g_current.store(disk);
}

}  // namespace tankora
