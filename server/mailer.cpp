#include "mailer.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace tankora::server {

DirMailer::DirMailer(std::string dir) : dir_(std::move(dir)) {
    std::filesystem::create_directories(dir_);
    // Messages hold live codes: readable by the server's own user only.
    ::chmod(dir_.c_str(), 0700);
}

void DirMailer::send(const Mail& mail) {
    nlohmann::ordered_json j;
    j["to"] = mail.to;
    j["subject"] = mail.subject;
    j["text"] = mail.text;
    j["purpose"] = mail.purpose;
    j["code"] = mail.code;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    long long seq;
    {
        std::lock_guard lock(mutex_);
        seq = ++seq_;
    }
    char name[64];
    std::snprintf(name, sizeof name, "%lld-%06lld.json", static_cast<long long>(ms), seq);
    const std::filesystem::path final = std::filesystem::path(dir_) / name;
    const std::filesystem::path tmp = std::filesystem::path(dir_) / (std::string(".") + name + ".tmp");
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        if (!out.flush()) throw std::runtime_error("cannot write a mail file");
    }
    std::filesystem::rename(tmp, final);
}

}  // namespace tankora::server
