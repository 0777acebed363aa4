// A minimal zip writer: stored entries only (no compression, no data
// descriptors, no extra fields), which every spreadsheet program reads.
#include <QtEndian>

#include "services/exporter.h"
#include "services/exporter_out.h"

namespace tankora::exporter {

namespace {

constexpr quint32 kLocalSig = 0x04034b50;
constexpr quint32 kCentralSig = 0x02014b50;
constexpr quint32 kEndSig = 0x06054b50;
constexpr quint16 kVersion = 20;        // 2.0: the first version with stored entries and folders
constexpr quint16 kUtf8Names = 0x0800;  // general purpose bit 11
constexpr qsizetype kLocalSize = 30;    // a local header without its name

void put16(QByteArray& out, quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void put32(QByteArray& out, quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

// The table of slicing by 8: row k gives the CRC of a byte followed by k zero bytes,
// so eight bytes are folded in per step instead of one.
using SliceTable = std::array<std::array<quint32, 256>, 8>;
const SliceTable& sliceTable() {
    static const SliceTable table = [] {
        SliceTable t{};
        t[0] = crcTable();
        for (int k = 1; k < 8; ++k)
            for (int n = 0; n < 256; ++n) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
        return t;
    }();
    return table;
}

}  // namespace

const std::array<quint32, 256>& crcTable() {
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

quint32 crc32(const QByteArray& data) {
    return out::crc32(data.constData(), data.size());
}

quint32 out::crc32(const char* data, qsizetype size) {
    const SliceTable& t = sliceTable();
    const auto* p = reinterpret_cast<const uchar*>(data);
    quint32 crc = 0xFFFFFFFFu;
    for (; size >= 8; size -= 8, p += 8) {
        const quint32 a = qFromLittleEndian<quint32>(p) ^ crc;
        const quint32 b = qFromLittleEndian<quint32>(p + 4);
        crc = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^
              t[3][b & 0xFF] ^ t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
    }
    for (; size > 0; --size, ++p) crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void out::Zip::begin(const QByteArray& name) {
    // Date, CRC and sizes are filled in by end() and finish().
    entries_.append({name, file_.size(), 0, 0});
    put32(file_, kLocalSig);
    put16(file_, kVersion);
    put16(file_, kUtf8Names);
    put16(file_, 0);  // stored
    file_.append(16, '\0');
    put16(file_, quint16(name.size()));
    put16(file_, 0);  // extra field length
    file_ += name;
}

void out::Zip::end() {
    Entry& e = entries_.last();
    const qsizetype from = e.header + kLocalSize + e.name.size();
    e.size = quint32(file_.size() - from);
    e.crc = crc32(file_.constData() + from, e.size);
    char* h = file_.data() + e.header;
    qToLittleEndian(e.crc, h + 14);
    qToLittleEndian(e.size, h + 18);
    qToLittleEndian(e.size, h + 22);
}

void out::Zip::finish() {
    // One reading of the clock for every entry, once their contents are built.
    const QDateTime when = now();
    const QDate d = when.date();
    const QTime t = when.time();
    const quint16 dosTime = quint16(t.hour() * 2048 + t.minute() * 32 + t.second() / 2);
    const quint16 dosDate = quint16((d.year() - 1980) * 512 + d.month() * 32 + d.day());

    const quint32 centralOffset = quint32(file_.size());
    for (const Entry& e : entries_) {
        char* h = file_.data() + e.header;
        qToLittleEndian(dosTime, h + 10);
        qToLittleEndian(dosDate, h + 12);

        put32(file_, kCentralSig);
        put16(file_, kVersion);  // made by: MS-DOS (upper byte 0), version 2.0
        put16(file_, kVersion);
        put16(file_, kUtf8Names);
        put16(file_, 0);
        put16(file_, dosTime);
        put16(file_, dosDate);
        put32(file_, e.crc);
        put32(file_, e.size);
        put32(file_, e.size);
        put16(file_, quint16(e.name.size()));
        put16(file_, 0);  // extra field length
        put16(file_, 0);  // comment length
        put16(file_, 0);  // disk number start
        put16(file_, 0);  // internal attributes
        put32(file_, 0);  // external attributes
        put32(file_, quint32(e.header));
        file_ += e.name;
    }
    const quint32 centralSize = quint32(file_.size()) - centralOffset;
    put32(file_, kEndSig);
    put16(file_, 0);
    put16(file_, 0);
    put16(file_, quint16(entries_.size()));
    put16(file_, quint16(entries_.size()));
    put32(file_, centralSize);
    put32(file_, centralOffset);
    put16(file_, 0);
}

QByteArray zip(const QList<ZipPart>& parts) {
    QByteArray file;
    out::Zip z(file);
    for (const ZipPart& part : parts) z.add(part.name.toUtf8(), part.text.toUtf8());
    z.finish();
    return file;
}

}  // namespace tankora::exporter
