#include "snapshot_stream.h"

#include "json_limits.h"
#include "sync_merge.h"

#include <wire_limits.h>

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>

#include <algorithm>
#include <array>
#include <set>
#include <vector>

namespace tankora::server {
namespace {

using json = nlohmann::ordered_json;

// Where a value sits in the body. Only the frames above the rows are walked; every other
// value (a row, the mode, the profile, anything unknown) is built on its own.
enum class Frame { root, data, tables, list };

// The largest single value: a row is well under a kilobyte; this stops one value the
// size of the body from being built in its place.
constexpr size_t kValueMax = size_t(4) << 20;
// Members of one object and the depth of a value, for the same reason as in a request
// body (json_limits.h): ordered_json builds an object of n members in n² steps.
constexpr size_t kMembersMax = kJsonMembersMax;
constexpr size_t kDepthMax = kJsonDepthMax;
constexpr size_t kBareMax = 1024;
constexpr size_t kGapMax = size_t(1) << 20;
constexpr const char* kSpoolPrefix = "import-";

// The JSON events of a body, turned into values of at most kValueMax.
class Walker : public nlohmann::json_sax<json> {
  public:
    // A member of the body (root), of "data" or of "tables" that is not walked into.
    std::function<bool(Frame where, const std::string& key, json&& value)> member;
    // The start of a list in "tables"; false stops the walk.
    std::function<bool(const std::string& table)> list;
    std::function<bool(const std::string& table, json&& row)> row;

    bool syntaxError = false;
    bool tooLarge = false;
    bool rootNotObject = false;
    // "data" and "data.tables" were objects, walked into rather than delivered.
    bool dataWalked = false;
    bool tablesWalked = false;

    bool null() override { return scalar(json()); }
    bool boolean(bool v) override { return scalar(json(v)); }
    bool number_integer(number_integer_t v) override { return scalar(json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return scalar(json(v)); }
    bool string(string_t& v) override {
        units_ += v.size();
        return scalar(json(std::move(v)));
    }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& k) override {
        if (building()) {
            units_ += k.size() + 1;
            if (!budget()) return false;
            if (build_.back()->size() >= kMembersMax) {
                tooLarge = true;
                return false;
            }
            key_ = std::move(k);
        } else {
            frameKey_ = std::move(k);
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        syntaxError = true;
        return false;
    }

  private:
    bool building() const { return !build_.empty(); }

    bool budget() {
        if (units_ <= kValueMax) return true;
        tooLarge = true;
        return false;
    }

    // Adds `v` to the value being built; returns where it went.
    json* place(json&& v) {
        json& top = *build_.back();
        if (top.is_object()) return &(top[key_] = std::move(v));
        top.push_back(std::move(v));
        return &top.back();
    }

    bool scalar(json&& v) {
        ++units_;
        if (!budget()) return false;
        if (building()) {
            place(std::move(v));
            return true;
        }
        if (frames_.empty()) {
            rootNotObject = true;
            return false;
        }
        return deliver(std::move(v));
    }

    bool open(bool object) {
        if (building()) {
            ++units_;
            if (!budget()) return false;
            if (build_.size() >= kDepthMax) {
                tooLarge = true;
                return false;
            }
            build_.push_back(place(object ? json::object() : json::array()));
            return true;
        }
        if (frames_.empty()) {
            if (!object) {
                rootNotObject = true;
                return false;
            }
            frames_.push_back(Frame::root);
            return true;
        }
        const Frame at = frames_.back();
        if (object && at == Frame::root && frameKey_ == "data") {
            frames_.push_back(Frame::data);
            dataWalked = true;
            return true;
        }
        if (object && at == Frame::data && frameKey_ == "tables") {
            frames_.push_back(Frame::tables);
            tablesWalked = true;
            return true;
        }
        if (!object && at == Frame::tables) {
            table_ = frameKey_;
            frames_.push_back(Frame::list);
            return !list || list(table_);
        }
        units_ = 1;
        value_ = object ? json::object() : json::array();
        build_.push_back(&value_);
        return true;
    }

    bool close() {
        if (building()) {
            build_.pop_back();
            if (building()) return true;
            return deliver(std::move(value_));
        }
        frames_.pop_back();
        return true;
    }

    bool deliver(json&& v) {
        units_ = 0;
        const Frame at = frames_.back();
        if (at == Frame::list) return !row || row(table_, std::move(v));
        return !member || member(at, frameKey_, std::move(v));
    }

    std::vector<Frame> frames_;
    std::string frameKey_, key_, table_;
    json value_;
    std::vector<json*> build_;
    size_t units_ = 0;
};

// 16 bytes standing for a table's uid: enough to find one given twice without keeping
// every uid of the shop as text.
using UidMark = std::array<unsigned char, 16>;

UidMark markOf(size_t table, const std::string& uid) {
    UidMark m;
    crypto_generichash_state st;
    crypto_generichash_init(&st, nullptr, 0, m.size());
    const unsigned char t = static_cast<unsigned char>(table);
    crypto_generichash_update(&st, &t, 1);
    crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(uid.data()), uid.size());
    crypto_generichash_final(&st, m.data(), m.size());
    return m;
}

size_t indexOf(const wire::Table& t) {
    return size_t(&t - wire::tables.data());
}

}  // namespace

ImportCheck checkImport(std::istream& in, ImportHead& head) {
    ImportCheck out;
    const auto snapshotFault = [&](std::string why) {
        if (out.fault == ImportCheck::Fault::none) out = {ImportCheck::Fault::badSnapshot, std::move(why)};
        return false;
    };
    bool hasData = false, modeSeen = false;
    json format, schema, exportedAt;
    std::set<std::string> lists;
    std::vector<UidMark> marks;

    Walker w;
    w.member = [&](Frame where, const std::string& key, json&& v) {
        switch (where) {
            case Frame::root:
                if (key == "mode") {
                    modeSeen = true;
                    head.mode = v.is_string() ? v.get<std::string>() : std::string();
                }
                if (key == "data") {
                    hasData = true;
                    return snapshotFault("the snapshot is no object");
                }
                return true;
            case Frame::data:
                if (key == "format") format = std::move(v);
                if (key == "schema") schema = std::move(v);
                if (key == "exported_at") exportedAt = std::move(v);
                if (key == "shop") {
                    if (std::string why = wire::checkProfile(v); !why.empty())
                        return snapshotFault("the shop's " + why);
                    // A stamp as a push's profile carries it: a whole number of ms below
                    // the row times' end.
                    if (v.is_object()) {
                        const auto at = v.find("profile_updated_at");
                        if (at != v.end() && !at->is_null() &&
                            !(wire::isInt64(*at) && at->get<int64_t>() >= 0 && at->get<int64_t>() < wire::kTimeMax))
                            return snapshotFault("the shop's \"profile_updated_at\" is not a time");
                    }
                    head.shop = std::move(v);
                }
                if (key == "tables") return snapshotFault("the snapshot has no tables");
                return true;
            default:
                if (!wire::table(key)) return snapshotFault("unknown table " + key);
                return snapshotFault("the snapshot misses " + key);
        }
    };
    w.list = [&](const std::string& name) {
        const wire::Table* t = wire::table(name);
        if (!t) return snapshotFault("unknown table " + name);
        if (!lists.insert(name).second) return snapshotFault("the table " + name + " comes twice");
        return true;
    };
    w.row = [&](const std::string& name, json&& row) {
        const wire::Table& t = *wire::table(name);
        if (std::string why = wire::checkRow(t, row, true); !why.empty()) return snapshotFault(std::move(why));
        if (!wire::validTime(row["updated_at"].get<int64_t>()))
            return snapshotFault("a row's \"updated_at\" is out of range");
        if (wire::isTombstone(row)) return snapshotFault("a snapshot holds no deletions");
        marks.push_back(markOf(indexOf(t), row["uid"].get<std::string>()));
        return true;
    };
    const bool whole = nlohmann::ordered_json::sax_parse(in, &w, nlohmann::json::input_format_t::json, true);

    if (w.syntaxError || w.rootNotObject) return {ImportCheck::Fault::badRequest, ""};
    if (w.tooLarge) return {ImportCheck::Fault::badSnapshot, "a value in it is too large"};
    const bool modeOk = head.mode == "replace" || head.mode == "merge";
    // A walk stopped at a bad row may not have reached a "mode" written after the data.
    if (out.fault != ImportCheck::Fault::none) return modeSeen && !modeOk ? ImportCheck{ImportCheck::Fault::badRequest, "mode"} : out;
    if (!whole) return {ImportCheck::Fault::badRequest, ""};
    if (!modeOk) return {ImportCheck::Fault::badRequest, "mode"};
    if (!hasData && !w.dataWalked) return {ImportCheck::Fault::badSnapshot, "no data"};
    if (format != json("tankora-data")) return {ImportCheck::Fault::badSnapshot, "the snapshot is not Tankora data"};
    if (schema != json(1)) return {ImportCheck::Fault::badSnapshot, "the snapshot's schema is not 1"};
    head.exportedAt = exportedAt.is_string() ? parseIsoUtc(exportedAt.get<std::string>()) : -1;
    if (head.exportedAt < 0) return {ImportCheck::Fault::badSnapshot, "the snapshot has no export time"};
    // The rows' times are shifted by the distance to it: a time outside the years the
    // service takes would carry them out of them too.
    if (head.exportedAt < wire::kTimeMin || head.exportedAt >= wire::kTimeMax)
        return {ImportCheck::Fault::badSnapshot, "the snapshot's export time is out of range"};
    if (!w.tablesWalked) return {ImportCheck::Fault::badSnapshot, "the snapshot has no tables"};
    for (const wire::Table& t : wire::tables)
        if (!lists.count(std::string(t.name)))
            return {ImportCheck::Fault::badSnapshot, "the snapshot misses " + std::string(t.name)};
    std::sort(marks.begin(), marks.end());
    if (std::adjacent_find(marks.begin(), marks.end()) != marks.end())
        return {ImportCheck::Fault::badSnapshot, "a uid comes twice"};
    return out;
}

bool SpoolScan::feed(const char* data, size_t len) {
    for (size_t i = 0; i < len && !tooLarge_; ++i) {
        const char c = data[i];
        if (inString_) {
            if (escaped_) {
                escaped_ = false;
            } else if (c == '\\') {
                escaped_ = true;
            } else if (c == '"') {
                inString_ = false;
                run_ = 0;
                continue;
            }
            tooLarge_ = ++run_ > kValueMax;
        } else if (c == '"') {
            inString_ = true;
            run_ = gap_ = 0;
        } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '{' || c == '}' || c == '[' ||
                   c == ']' || c == ',' || c == ':') {
            run_ = 0;
            // The parser keeps every character since the last text or number it began
            // (for its error messages): 512 MiB of blanks were 1 GiB of memory.
            tooLarge_ = ++gap_ > kGapMax;
        } else {
            tooLarge_ = ++run_ > kBareMax;
            if ((c >= '0' && c <= '9') || c == '-') gap_ = 0;
        }
    }
    return !tooLarge_;
}

std::string spoolTemplate(const std::string& dir) {
    return (std::filesystem::path(dir) / (kSpoolPrefix + std::to_string(::getpid()) + "-XXXXXX")).string();
}

int prepareSpoolDir(const std::string& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::exists(dir, ec)) {
        fs::create_directories(dir, ec);
        if (ec) throw std::runtime_error("cannot make the spool folder " + dir + ": " + ec.message());
        ::chmod(dir.c_str(), 0700);
    }
    int removed = 0;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kSpoolPrefix, 0) != 0) continue;
        const size_t from = std::char_traits<char>::length(kSpoolPrefix);
        const size_t dash = name.find('-', from);
        if (dash == std::string::npos) continue;
        const std::string pid = name.substr(from, dash - from);
        if (pid.empty() || pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        // Another process on the same folder may be uploading: only the files of one that
        // is gone (or of an earlier process under this one's id) are left over.
        const pid_t owner = pid_t(std::stol(pid));
        if (owner != ::getpid() && !(::kill(owner, 0) != 0 && errno == ESRCH)) continue;
        if (fs::remove(entry.path(), ec)) ++removed;
    }
    return removed;
}

bool forEachRow(std::istream& in,
                const std::function<void(const wire::Table&, const nlohmann::ordered_json&)>& row) {
    Walker w;
    w.row = [&](const std::string& name, json&& r) {
        if (const wire::Table* t = wire::table(name)) row(*t, r);
        return true;
    };
    return nlohmann::ordered_json::sax_parse(in, &w, nlohmann::json::input_format_t::json, true);
}

}  // namespace tankora::server
