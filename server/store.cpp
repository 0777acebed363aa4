/*
 * Supplies the Store defaults: a pull page built from changesSince rows, uploads tracked in a map
 * under one mutex, the counts answer and the factory seed rows. The upload calls go in order:
 * beginUpload, then endUpload with the same id, with upload() read at any time.
 */
#include "store.h"

#include "sync_merge.h"

namespace tankora::server {

std::vector<WireText> Store::wirePage(int64_t shopId, int64_t since, int limit) {
    std::vector<WireText> out;
    for (const SyncRow& r : changesSince(shopId, since, limit)) {
        WireText w{r.table, r.version, {}};
        if (const wire::Table* t = wire::table(r.table))
            w.json = wireRow(*t, r).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        out.push_back(std::move(w));
    }
    return out;
}

void Store::replaceTransaction(int64_t shopId, const std::function<void(SyncTx&)>& body) {
    syncTransaction(shopId, body);
}

bool Store::beginUpload(int64_t shopId, const std::string& id) {
    // One process: its own claim on the shop (the service's) already keeps a second upload out.
    std::lock_guard lock(uploadsMutex_);
    // Overwrites whatever the shop had, even a finished answer, and never refuses.
    uploads_[shopId] = {id, 0, nullptr};
    return true;
}

void Store::endUpload(int64_t shopId, const std::string& id, int status, const nlohmann::ordered_json& body) {
    std::lock_guard lock(uploadsMutex_);
    // Unless a newer upload of the shop has begun meanwhile.
    const auto it = uploads_.find(shopId);
    // Records the answer only while this id is still the shop's upload and under way, so a late
    // end of an older upload changes nothing.
    if (it != uploads_.end() && it->second.id == id && it->second.status == 0) it->second = {id, status, body};
}

std::optional<Store::UploadState> Store::upload(int64_t shopId) {
    std::lock_guard lock(uploadsMutex_);
    const auto it = uploads_.find(shopId);
    if (it == uploads_.end()) return std::nullopt;
    return it->second;
}

nlohmann::ordered_json countsAnswer(const std::map<std::string, int64_t>& counts) {
    nlohmann::ordered_json c = nlohmann::ordered_json::object();
    // at() throws when a counted table is missing from counts; ordered_json keeps kCountedTables'
    // order.
    for (const std::string& t : kCountedTables) c[t] = counts.at(t);
    return c;
}

std::vector<SyncRow> factorySeed(const std::string& dateText) {
    struct Seed {
        int id;
        const char* name;
        double kg;
        double price, wholesale, purchase, deposit;
    };
    static const Seed seeds[] = {{1, "5 kg", 5, 1450, 1400, 1300, 2500},
                                 {2, "11.8 kg", 11.8, 3250, 3150, 2950, 5000},
                                 {3, "15 kg", 15, 4100, 4000, 3750, 6000},
                                 {4, "45.4 kg", 45.4, 12300, 12000, 11300, 15000}};
    std::vector<SyncRow> rows;
    const auto uid = [](const char* prefix, int id) {
        char out[40];
        // The id is padded to 24 digits, so "seedtype" and 1 give a 32-character uid, which fits
        // the 40-byte buffer.
        std::snprintf(out, sizeof out, "%s%024d", prefix, id);
        return std::string(out);
    };
    for (const Seed& s : seeds) {
        SyncRow t;
        t.table = "cylinder_types";
        t.uid = uid("seedtype", s.id);
        t.updatedAt = 1;
        t.data = {{"name", s.name},
                  {"kg", s.kg},
                  {"price", s.price},
                  {"wholesale_price", s.wholesale},
                  {"purchase_price", s.purchase},
                  {"deposit", s.deposit},
                  {"low_level", 5},
                  {"sort", s.id},
                  {"active", 1},
                  {"unit", ""}};
        rows.push_back(std::move(t));
    }
    for (const Seed& s : seeds) {
        SyncRow p;
        p.table = "price_history";
        p.uid = uid("seedpric", s.id);
        p.updatedAt = 1;
        // The same uid as the type row built above, which ties each opening price to its cylinder
        // type.
        p.data = {{"type_uid", uid("seedtype", s.id)},
                  {"kind", "sale"},
                  {"old_price", 0},
                  {"price", s.price},
                  {"date", dateText},
                  {"note", "opening"}};
        rows.push_back(std::move(p));
    }
    return rows;
}

}  // namespace tankora::server
