#pragma once
// What the CSV and XLSX writers share below their public face: a growing byte
// buffer written through a raw cursor (UTF-8 straight from the cells' UTF-16,
// numbers without a detour through QString), and the zip container written
// into that same buffer, so a large sheet is built once, in place, and never
// converted or copied afterwards.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QStringView>
#include <algorithm>
#include <cstring>

namespace tankora::exporter::out {

// The most characters numChars() writes.
constexpr qsizetype kNumMax = 400;
// num() of `x` into `buf` (kNumMax characters, no terminator); its length.
qsizetype numChars(double x, char* buf);

quint32 crc32(const char* data, qsizetype size);

inline bool isHighSurrogate(char16_t u) {
    return (u & 0xFC00) == 0xD800;
}
inline bool isLowSurrogate(char16_t u) {
    return (u & 0xFC00) == 0xDC00;
}
// UTF-8 of a unit from U+0080 up that is not a surrogate.
inline char* putUnit(char* p, char16_t u) {
    if (u < 0x800) {
        *p++ = char(0xC0 | (u >> 6));
    } else {
        *p++ = char(0xE0 | (u >> 12));
        *p++ = char(0x80 | ((u >> 6) & 0x3F));
    }
    *p++ = char(0x80 | (u & 0x3F));
    return p;
}
inline char* putPair(char* p, char16_t high, char16_t low) {
    const char32_t c = 0x10000 + ((char32_t(high) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
    *p++ = char(0xF0 | (c >> 18));
    *p++ = char(0x80 | ((c >> 12) & 0x3F));
    *p++ = char(0x80 | ((c >> 6) & 0x3F));
    *p++ = char(0x80 | (c & 0x3F));
    return p;
}
// A surrogate without its other half, written as QString::toUtf8 writes it.
constexpr char kBadUnit = '?';

// Appends to a QByteArray through a cursor. The array's size runs ahead of what
// is written while the writer works; finish() cuts it to the written bytes, and
// nothing else may touch the array before that.
class Bytes {
  public:
    explicit Bytes(QByteArray& buf) : buf_(buf) {
        if (!buf_.isEmpty()) {
            base_ = buf_.data();
            p_ = end_ = base_ + buf_.size();
        }
    }
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;

    // Room for `n` more bytes behind the cursor.
    void need(qsizetype n) {
        if (end_ - p_ < n) growTo(std::max(size() + n, 2 * capacity() + 256));
    }
    // Room for `total` bytes in all, so a large part grows once.
    void reserveTotal(qsizetype total) {
        if (total > capacity()) growTo(total);
    }
    qsizetype size() const { return p_ - base_; }
    qsizetype capacity() const { return end_ - base_; }
    // The cursor, for a writer that made its room with need().
    char*& cursor() { return p_; }
    // Moves the cursor back to `size`, dropping what came after.
    void cut(qsizetype size) { p_ = base_ + size; }

    void raw(const char* s, qsizetype n) {
        need(n);
        std::memcpy(p_, s, size_t(n));
        p_ += n;
    }
    void raw(QByteArrayView v) { raw(v.data(), v.size()); }
    template <size_t N>
    void lit(const char (&s)[N]) {
        raw(s, qsizetype(N - 1));
    }
    void number(double x) {
        need(kNumMax);
        p_ += numChars(x, p_);
    }
    void integer(qint64 v);
    // UTF-8 of `text`, every `quote` in it doubled when `quote` is not 0.
    void utf8(QStringView text, char16_t quote = 0);

    void finish() { buf_.resize(size()); }

  private:
    void growTo(qsizetype capacity);

    QByteArray& buf_;
    char* base_ = nullptr;
    char* p_ = nullptr;
    char* end_ = nullptr;
};

// A stored zip written into `file`: entries one after another, then finish()
// with the central directory. An entry's data are either given whole (add) or
// written straight into `file` between begin() and end().
class Zip {
  public:
    explicit Zip(QByteArray& file) : file_(file) {}
    void begin(const QByteArray& name);
    void end();
    void add(const QByteArray& name, QByteArrayView data) {
        begin(name);
        file_.append(data);
        end();
    }
    // Dates every entry with one reading of the clock, taken now, and closes the file.
    void finish();

  private:
    struct Entry {
        QByteArray name;
        qsizetype header = 0;  // offset of the local header
        quint32 crc = 0;
        quint32 size = 0;
    };
    QByteArray& file_;
    QList<Entry> entries_;
};

}  // namespace tankora::exporter::out
