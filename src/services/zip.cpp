// A minimal zip writer: stored entries only (no compression, no data
// descriptors, no extra fields), which every spreadsheet program reads.
#include <QtEndian>

#include "services/exporter.h"

namespace tankora::exporter {

namespace {

constexpr quint32 kLocalSig = 0x04034b50;
constexpr quint32 kCentralSig = 0x02014b50;
constexpr quint32 kEndSig = 0x06054b50;
constexpr quint16 kVersion = 20;        // 2.0: the first version with stored entries and folders
constexpr quint16 kUtf8Names = 0x0800;  // general purpose bit 11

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
    const auto& table = crcTable();
    quint32 crc = 0xFFFFFFFFu;
    for (const char ch : data) crc = table[(crc ^ quint8(ch)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

QByteArray zip(const QList<ZipPart>& parts) {
    // One reading of the clock for every entry.
    const QDateTime when = now();
    const QDate d = when.date();
    const QTime t = when.time();
    const quint16 dosTime = quint16(t.hour() * 2048 + t.minute() * 32 + t.second() / 2);
    const quint16 dosDate = quint16((d.year() - 1980) * 512 + d.month() * 32 + d.day());

    QByteArray file;
    QByteArray central;
    for (const ZipPart& part : parts) {
        const QByteArray name = part.name.toUtf8();
        const QByteArray data = part.text.toUtf8();
        const quint32 crc = crc32(data);
        const quint32 offset = quint32(file.size());
        const quint32 size = quint32(data.size());

        put32(file, kLocalSig);
        put16(file, kVersion);
        put16(file, kUtf8Names);
        put16(file, 0);  // stored
        put16(file, dosTime);
        put16(file, dosDate);
        put32(file, crc);
        put32(file, size);
        put32(file, size);
        put16(file, quint16(name.size()));
        put16(file, 0);  // extra field length
        file += name;
        file += data;

        put32(central, kCentralSig);
        put16(central, kVersion);  // made by: MS-DOS (upper byte 0), version 2.0
        put16(central, kVersion);
        put16(central, kUtf8Names);
        put16(central, 0);
        put16(central, dosTime);
        put16(central, dosDate);
        put32(central, crc);
        put32(central, size);
        put32(central, size);
        put16(central, quint16(name.size()));
        put16(central, 0);  // extra field length
        put16(central, 0);  // comment length
        put16(central, 0);  // disk number start
        put16(central, 0);  // internal attributes
        put32(central, 0);  // external attributes
        put32(central, offset);
        central += name;
    }

    const quint32 centralOffset = quint32(file.size());
    file += central;
    put32(file, kEndSig);
    put16(file, 0);
    put16(file, 0);
    put16(file, quint16(parts.size()));
    put16(file, quint16(parts.size()));
    put32(file, quint32(central.size()));
    put32(file, centralOffset);
    put16(file, 0);
    return file;
}

}  // namespace tankora::exporter
