// The sync routes: status, pull, push and import, on the merge rules of sync_merge.
#include "faults.h"
#include "service.h"
#include "snapshot_stream.h"
#include "sync_merge.h"

#include <httplib.h>

#include <sync_wire.h>
#include <wire_limits.h>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tankora::server {
namespace {

constexpr size_t kPushRowsMax = 5000;
// The most a pull page goes past its limit to end where a write ends: as many versions
// as a push may bring rows. A longer write (an upload, or a push that also brought back
// many parents) ends its pages at the limit, and they say so.
constexpr int64_t kPageStretchMax = int64_t(kPushRowsMax);
constexpr size_t kStepRowsMin = 100;
constexpr size_t kPushBodyMax = 8 * 1024 * 1024;
constexpr size_t kImportBodyMax = size_t(1) << 30;
constexpr const char* kJsonType = "application/json; charset=utf-8";

Refusal badRequest(const std::string& message = "The request is not valid.") {
    return {400, "BAD_REQUEST", message};
}

Refusal badSnapshot(const std::string& why) {
    return {400, "BAD_SNAPSHOT", "The uploaded data cannot be read: " + why + "."};
}

void reply(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), kJsonType);
}

// Removes the import's spool file however the request ends.
struct SpoolFile {
    std::string path;
    ~SpoolFile() {
        if (!path.empty()) std::remove(path.c_str());
    }
};

// The test hook of Config::testPushHoldFile: the first caller makes the file and waits
// until the test removes it, a minute at most.
void holdOnce(const std::string& path) {
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    if (fd < 0) return;
    ::close(fd);
    for (int i = 0; i < 6000 && ::access(path.c_str(), F_OK) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

json liveCounts(Store& store, int64_t shopId) {
    return countsAnswer(store.liveCounts(shopId, kCountedTables));
}

// The name an upload gives itself ("upload" in the query), "" when it gives none.
std::string uploadId(const httplib::Request& req) {
    if (!req.has_param("upload")) return {};
    const std::string id = req.get_param_value("upload");
    if (id.empty() || id.size() > 64 ||
        id.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_") !=
            std::string::npos)
        throw badRequest("The upload's name is not valid.");
    return id;
}

Refusal uploadBusy() {
    return {409, "UPLOAD_BUSY", "An upload of this shop is already under way. Try again when it has finished."};
}

}  // namespace

// An upload's claim on its shop and on the spool: one upload per shop at a time, and the
// bytes it spools counted against the cap of them all.
class Service::UploadSlot {
  public:
    UploadSlot(Service& s, int64_t shopId) : s_(s), shopId_(shopId) {
        std::lock_guard lock(s_.uploadsMutex_);
        if (!s_.uploadingShops_.insert(shopId_).second) throw uploadBusy();
    }
    ~UploadSlot() {
        std::lock_guard lock(s_.uploadsMutex_);
        s_.uploadingShops_.erase(shopId_);
        s_.spooled_ -= spooled_;
    }
    UploadSlot(const UploadSlot&) = delete;
    UploadSlot& operator=(const UploadSlot&) = delete;

    // Counts `len` more bytes spooled; false when that goes past the cap.
    bool spool(size_t len) {
        std::lock_guard lock(s_.uploadsMutex_);
        if (s_.spooled_ + len > uint64_t(s_.config_.spoolMaxMb) << 20) return false;
        s_.spooled_ += len;
        spooled_ += len;
        return true;
    }

  private:
    Service& s_;
    int64_t shopId_;
    uint64_t spooled_ = 0;
};

std::optional<Refusal> Service::uploadRefusal(int64_t shopId, uint64_t declared) {
    {
        std::lock_guard lock(uploadsMutex_);
        if (uploadingShops_.count(shopId)) return uploadBusy();
        if (spooled_ + declared > uint64_t(config_.spoolMaxMb) << 20) return busyRefusal();
    }
    // The disk keeps its reserve with the whole body on it.
    struct statvfs fs {};
    if (::statvfs(config_.spoolDir.c_str(), &fs) == 0 &&
        uint64_t(fs.f_bavail) * fs.f_frsize < declared + (uint64_t(config_.spoolReserveMb) << 20)) {
        logNoRoom("an upload of shop " + std::to_string(shopId) + " (" + std::to_string(declared) + " bytes)",
                  "the disk of the spool, " + config_.spoolDir + ", beyond its reserve (spool_reserve_mb)");
        return noRoomRefusal();
    }
    return std::nullopt;
}

int64_t Service::syncNow() const {
    const int64_t real = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    // The tests' skew is bounded so the sum cannot overflow.
    return real + std::clamp(config_.testClockSkewMs, -wire::kTimeMax, wire::kTimeMax);
}

json Service::syncStatus(const httplib::Request& req) {
    const User user = shopUser(req);
    return {{"counts", liveCounts(store_, user.shopId)}, {"version", store_.shop(user.shopId)->version}};
}

json Service::syncPull(const httplib::Request& req, httplib::Response& res) {
    const User user = shopUser(req);
    int64_t since = 0;
    if (req.has_param("since")) {
        const std::string s = req.get_param_value("since");
        if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos)
            throw badRequest("The cursor is not valid.");
        since = std::stoll(s);
    }
    int limit = 2000;
    if (req.has_param("limit")) {
        const std::string l = req.get_param_value("limit");
        if (l.empty() || l.size() > 9 || l.find_first_not_of("0123456789") != std::string::npos)
            throw badRequest("The limit is not valid.");
        limit = std::clamp(std::stoi(l), 1, 5000);
    }
    const auto shop = store_.shop(user.shopId);
    auto rows = store_.wirePage(user.shopId, since, limit + 1);
    bool more = int(rows.size()) > limit;
    // A page ends where a write ends (a push's rows, a sale with its lines and payment,
    // share one): another computer applies a page as one, and so never holds half a push.
    // Only a write longer than the stretch (an upload) ends a page inside it, which the
    // page says ("partial"), and its rows follow on the next pages.
    bool partial = false;
    if (more) {
        rows.pop_back();
        const int64_t last = rows.back().version;
        const int64_t end = store_.commitEnd(user.shopId, last);
        if (end > last && end - last <= kPageStretchMax) {
            // The write's other rows, and one after them for "more": at most end - last
            // rows carry its versions.
            auto rest = store_.wirePage(user.shopId, last, int(end - last) + 1);
            more = false;
            for (WireText& r : rest) {
                if (r.version > end) {
                    more = true;
                    break;
                }
                rows.push_back(std::move(r));
            }
        } else {
            partial = end > last;
        }
    }
    // The rows grouped by table, the tables in the order they first come; each row's text
    // goes in as the store gave it, a page being thousands of rows.
    std::vector<std::pair<std::string, std::string>> groups;
    for (WireText& r : rows) {
        if (r.json.empty()) continue;  // never stored: the push refuses unknown tables
        auto g =
            std::find_if(groups.begin(), groups.end(), [&](const auto& x) { return x.first == r.table; });
        if (g == groups.end()) {
            groups.emplace_back(r.table, std::move(r.json));
            continue;
        }
        g->second += ',';
        g->second += r.json;
    }
    // An empty page answers the shop's version, at most the cursor: a cursor ahead of the
    // server (after a restore of its store) comes back down.
    const json rest = {{"version", rows.empty() ? std::min(since, shop->version) : rows.back().version},
                       {"more", more},
                       {"partial", partial},
                       {"role", user.role},
                       {"shop",
                        {{"name", shop->name},
                         {"owner_name", shop->ownerName},
                         {"phone", shop->phone},
                         {"address", shop->address},
                         {"currency", shop->currency},
                         {"receipt_note", shop->receiptNote},
                         {"profile_updated_at", shop->profileUpdatedAt}}},
                       {"server_time", syncNow()}};
    size_t size = 64;
    for (const auto& g : groups) size += g.first.size() + g.second.size() + 8;
    std::string body;
    body.reserve(size + 512);
    body += "{\"changes\":{";
    for (size_t i = 0; i < groups.size(); ++i) {
        if (i) body += ',';
        body += json(groups[i].first).dump();
        body += ":[";
        body += groups[i].second;
        body += ']';
    }
    body += "},";
    const std::string tail = rest.dump(-1, ' ', false, json::error_handler_t::replace);
    body.append(tail, 1, std::string::npos);  // its members after "changes"
    res.status = 200;
    res.set_content(body, kJsonType);
    return json(json::value_t::discarded);
}

json Service::syncPush(const httplib::Request& req) {
    const User user = shopUser(req);
    if (req.body.size() > kPushBodyMax) throw Refusal{413, "TOO_LARGE", "The request is too large."};
    const json body = parseRequestObject(req.body);
    const auto changes = body.find("changes");
    if (changes == body.end() || !changes->is_object()) throw badRequest();
    size_t rows = 0;
    for (const auto& [table, list] : changes->items()) {
        if (!wire::table(table)) throw Refusal{400, "UNKNOWN_TABLE", "This app needs a newer server."};
        if (!list.is_array()) throw badRequest();
        rows += list.size();
    }
    if (rows > kPushRowsMax) throw Refusal{413, "TOO_LARGE", "The request is too large."};
    const auto clientNow = body.find("client_now");
    if (clientNow == body.end() || !clientNow->is_number_integer())
        throw badRequest("The request misses \"client_now\".");
    // A device clock outside these years is broken, and the offset to it would not fit
    // the time arithmetic.
    if (!wire::isInt64(*clientNow) || clientNow->get<int64_t>() < wire::kTimeMin ||
        clientNow->get<int64_t>() >= wire::kTimeMax)
        throw badRequest("The device's clock is not valid.");
    const json* profile = nullptr;
    if (const auto p = body.find("profile"); p != body.end() && !p->is_null()) {
        if (!p->is_object() || !p->contains("updated_at") || !wire::isInt64((*p)["updated_at"]) ||
            (*p)["updated_at"].get<int64_t>() < 0 || (*p)["updated_at"].get<int64_t>() >= wire::kTimeMax ||
            !wire::checkProfile(*p).empty())
            throw badRequest("The shop profile is not valid.");
        profile = &*p;
    }

    MergeOptions opt;
    opt.role = user.role;
    opt.userId = user.id;
    opt.now = syncNow();
    opt.shift = opt.now - clientNow->get<int64_t>();
    MergeOutcome out;
    int64_t version = 0;
    const auto write = [&](SyncTx& tx) {
        out = mergeChanges(tx, *changes, opt);
        if (!config_.testPushHoldFile.empty()) holdOnce(config_.testPushHoldFile);
        // A salesman's profile is not his to change.
        if (profile && user.role != "salesman")
            mergeProfile(tx, *profile, (*profile)["updated_at"].get<int64_t>());
        version = tx.shop().version;
    };
    // A push of many rows (the app sends up to 800 at a time) is merged in short steps
    // where the store can, so that other shops' writes go between them; a small one is a
    // step itself.
    if (rows > kStepRowsMin)
        store_.stepTransaction(user.shopId, write);
    else
        store_.syncTransaction(user.shopId, write);
    return {{"rejected", out.rejected},
            {"server_time", syncNow()},
            {"accepted", out.accepted},
            {"version", version}};
}

json Service::syncUploadState(const httplib::Request& req) {
    const User user = shopUser(req);
    if (user.role != "owner") throw Refusal{403, "OWNER_ONLY", "Only the shop owner can upload phone data."};
    const std::string id = uploadId(req);
    // Kept by the store, so that any process serving the shop knows it.
    auto o = id.empty() ? std::nullopt : store_.upload(user.shopId);
    if (!o || o->id != id)
        throw Refusal{404, "UPLOAD_UNKNOWN", "The upload did not reach the online service. Try again."};
    // Its process stopped before it was taken: the app tries again, as for an upload that
    // never came.
    if (o->status < 0)
        throw Refusal{404, "UPLOAD_UNKNOWN", "The upload ended on the online service before it was taken. Try again."};
    if (o->status == 0) return {{"state", "running"}};
    if (o->status == 200) {
        o->body["state"] = "done";
        return o->body;
    }
    // The upload's own refusal, as its request was answered.
    Refusal r{o->status, o->body.value("code", std::string("SERVER_ERROR")), o->body.value("message", std::string())};
    r.extra = o->body;
    r.extra.erase("code");
    r.extra.erase("message");
    throw r;
}

void Service::syncImport(const httplib::Request& req, httplib::Response& res,
                         const httplib::ContentReader& read) {
    // Once the upload is under way, its answer is kept for the app that asks after it
    // (by the upload's name), and its claim on the shop ends with it.
    int64_t claimed = 0;
    std::string id;
    const auto answer = [&](int status, const json& body) {
        reply(res, status, body);
        if (claimed == 0) return;
        try {
            store_.endUpload(claimed, id, status, body);
        } catch (const std::exception& e) {
            // The store went away too: the upload reads as ended without its process.
            (void)failureRefusal(req.method, req.path + " (its answer kept)", e);
        }
    };
    try {
        const User user = shopUser(req);
        if (user.role != "owner")
            throw Refusal{403, "OWNER_ONLY", "Only the shop owner can upload phone data."};
        id = uploadId(req);
        const std::string declared = req.get_header_value("Content-Length");
        if (auto r = uploadRefusal(user.shopId, std::strtoull(declared.c_str(), nullptr, 10))) throw *r;
        UploadSlot slot(*this, user.shopId);
        // Across the processes that serve the store, one upload of a shop at a time too.
        if (!store_.beginUpload(user.shopId, id)) throw uploadBusy();
        claimed = user.shopId;
        // Spooled to a file as it arrives, so a whole shop is never held twice in memory.
        SpoolFile spool;
        {
            std::string tmpl = spoolTemplate(config_.spoolDir);
            const int fd = ::mkstemp(tmpl.data());
            if (fd < 0) throw std::runtime_error("cannot make the import's spool file");
            ::close(fd);
            spool.path = tmpl;
        }
        {
            std::ofstream out(spool.path, std::ios::binary | std::ios::trunc);
            size_t total = 0;
            // The cap holds for the inflated bytes as they come, and no single value may
            // grow past what the row reader takes: the parser would hold it whole.
            SpoolScan scan;
            bool full = false;
            int writeError = 0;
            const bool ok = read([&](const char* data, size_t len) {
                total += len;
                if (total > kImportBodyMax || !scan.feed(data, len)) return false;
                if (!slot.spool(len)) {
                    full = true;
                    return false;
                }
                out.write(data, std::streamsize(len));
                if (!out) writeError = errno;
                return bool(out);
            });
            // What the stream still holds goes to the disk now, where it may not fit either.
            if (ok && out && !out.flush()) writeError = errno;
            if (total > kImportBodyMax) throw Refusal{413, "TOO_LARGE", "The request is too large."};
            if (full) throw busyRefusal();
            if (writeError == ENOSPC || writeError == EDQUOT) {
                logNoRoom("an upload of shop " + std::to_string(user.shopId), "the disk of the spool, " + config_.spoolDir);
                throw noRoomRefusal();
            }
            if (scan.tooLarge()) throw badSnapshot("a value in it is too large");
            if (!ok || !out) throw badRequest();
        }
        // Read twice from the file, row by row: once to check it all, once to write it.
        ImportHead head;
        ImportCheck check;
        {
            std::ifstream in(spool.path, std::ios::binary);
            check = checkImport(in, head);
        }
        if (check.fault == ImportCheck::Fault::badRequest) {
            if (check.why == "mode") throw badRequest("The mode is \"replace\" or \"merge\".");
            throw badRequest();
        }
        if (check.fault == ImportCheck::Fault::badSnapshot) throw badSnapshot(check.why);
        int64_t version = 0;
        const bool replace = head.mode == "replace";
        const auto write = [&](SyncTx& tx) {
            SnapshotImport import(tx, replace, head.exportedAt, syncNow());
            std::ifstream in(spool.path, std::ios::binary);
            if (!forEachRow(in, [&](const wire::Table& t, const json& row) { import.row(t, row); }))
                throw std::runtime_error("the import's spool file could not be read again");
            if (!config_.testPushHoldFile.empty()) {
                tx.settle();
                holdOnce(config_.testPushHoldFile);
            }
            version = import.finish(head.shop);
            tx.uploadTaken(id, version);
        };
        // An upload, replace or merge, writes as many rows as a shop has, which a store may
        // do in steps beside other shops' writes.
        store_.replaceTransaction(user.shopId, write);
        answer(200, {{"version", version}, {"counts", liveCounts(store_, user.shopId)}});
    } catch (const Refusal& r) {
        json body = r.extra;
        body["message"] = r.message;
        body["code"] = r.code;
        answer(r.status, body);
    } catch (const BusyError&) {
        const Refusal r = busyRefusal();
        answer(r.status, {{"message", r.message}, {"code", r.code}});
    } catch (const std::exception& e) {
        // An upload whose sign-in ended on its way (the owner deleted the shop meanwhile)
        // is answered as any request of an ended sign-in.
        const std::optional<Refusal> ended = endedSignIn(req);
        const Refusal r = ended ? *ended : failureRefusal(req.method, req.path, e);
        answer(r.status, {{"message", r.message}, {"code", r.code}});
    }
}

std::optional<Refusal> Service::endedSignIn(const httplib::Request& req) {
    try {
        (void)shopUser(req);
    } catch (const Refusal& r) {
        if (r.status == 401) return r;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

}  // namespace tankora::server
