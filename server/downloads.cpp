#include "downloads.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

namespace tankora::server {
namespace {

namespace fs = std::filesystem;

bool plainName(const std::string& name) {
    if (name.empty() || name.size() > 200 || name.front() == '.') return false;
    for (const char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') return false;
    return name.find("..") == std::string::npos;
}

bool endsWith(const std::string& s, const char* tail) {
    const std::string t(tail);
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

}  // namespace

void installDownloads(httplib::Server& server, const std::string& folder) {
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    server.Get(R"(/downloads/([^/]+))", [root](const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.matches[1];
        std::error_code ec;
        // The resolved file must still lie directly in the folder: a link may point
        // elsewhere, and that would publish a file nobody put there.
        const fs::path file = plainName(name) ? fs::canonical(root / name, ec) : fs::path();
        if (file.empty() || ec || file.parent_path() != root || !fs::is_regular_file(file, ec)) {
            res.status = 404;  // the service's error page writes the body
            return;
        }
        auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
        const auto size = fs::file_size(file, ec);
        if (!*in || ec) {
            res.status = 404;
            return;
        }
        const bool manifest = endsWith(name, ".json");
        // A manifest changes in place when a build is published; a package never does.
        res.set_header("Cache-Control", manifest ? "no-cache" : "max-age=86400");
        res.set_content_provider(size_t(size),
                                 manifest ? "application/json; charset=utf-8" : "application/octet-stream",
                                 [in](size_t offset, size_t length, httplib::DataSink& sink) {
                                     char buf[64 * 1024];
                                     in->clear();
                                     in->seekg(std::streamoff(offset));
                                     while (length > 0) {
                                         const size_t want = std::min(length, sizeof buf);
                                         in->read(buf, std::streamsize(want));
                                         const auto got = size_t(in->gcount());
                                         if (got == 0) return false;
                                         if (!sink.write(buf, got)) return false;
                                         offset += got;
                                         length -= got;
                                     }
                                     return true;
                                 });
    });
}

}  // namespace tankora::server
