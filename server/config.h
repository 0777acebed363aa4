#pragma once
// The server's settings, read from its JSON config file. Relative paths are taken
// from the config file's folder.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace tankora::server {

struct Config {
    std::string host = "127.0.0.1";
    int port = 8787;
    std::string prefix = "/backend";
    // "sqlite" (one file, one process) or "postgres" (one database, many processes).
    std::string store = "sqlite";
    // The SQLite file, or PostgreSQL's connection string ("host=... dbname=... user=...",
    // or a postgresql:// address); its password belongs in a ~/.pgpass or PGPASSFILE.
    std::string database = "tankora-server.db";
    // Open PostgreSQL connections per process; 0: one per request thread.
    int dbPool = 0;
    // How long a request waits for a free PostgreSQL connection, and a writer of a shop
    // (a push, an upload, the shop's deletion) for another one of the same shop to let it
    // go, before it is answered 503 "busy", which the app tries again ("db_wait_ms").
    int dbWaitMs = 10000;
    bool emailVerify = false;
    bool emailReset = true;
    nlohmann::ordered_json support = nlohmann::ordered_json::object();
    std::string mailMode = "dir";  // only "dir" so far: one file per message
    std::string mailDir = "outbox";
    bool fastHash = false;  // "password_hash": "fast" is for tests only
    int64_t tokenDays = 180;
    int64_t codeLifetimeS = 600;
    int64_t codeResendS = 60;
    int codesPerDay = 10;
    std::string secretFile = "secret.key";
    std::string accessLog;  // empty: standard output
    std::string tlsCert, tlsKey;
    // The update folder served under "/downloads/"; empty: none.
    std::string downloads;
    // Standing request threads; also how many passwords are hashed at once (each
    // interactive hash takes 64 MiB) and, with "db_pool" 0, the PostgreSQL connections.
    int threads = 8;
    // Connections served at once: each has a thread while it is open, kept-alive idle
    // ones too, so that idle clients never hold up the others. Beyond it they wait.
    int maxConnections = 512;
    // Connections open at once from one address ("connections_per_address"; 0: no cap;
    // an IPv6 client's /64 counts as one), so that one client cannot take all of them. A
    // trusted proxy holds every client's connections and has no cap of its own; the same
    // number then bounds each forwarded address's requests in flight.
    int connectionsPerAddress = 64;
    // A request arrives whole, head and body, within this time of its first byte, plus
    // a second for each 32 KiB of body ("request_timeout_s").
    int64_t requestTimeoutS = 60;
    // Where an upload's body waits while it is checked and written ("spool_dir"); left
    // over files of a process that was killed are removed at start.
    std::string spoolDir = "spool";
    // The most bytes all uploads in progress may spool together ("spool_max_mb"), and the
    // free space the spool's disk keeps beyond an upload's declared size
    // ("spool_reserve_mb"): an upload past either is answered 503 "busy".
    int64_t spoolMaxMb = 4096;
    int64_t spoolReserveMb = 1024;
    // The reverse proxies in front of the server (exact addresses). Only a request that
    // comes from one of them is taken to be from the last address in X-Forwarded-For
    // that is not one of them; any other request is from its connecting address.
    std::vector<std::string> trustedProxies;
    // Tests only: the sync clock (server_time, the times rows are stored with) runs this
    // many milliseconds off the real one.
    int64_t testClockSkewMs = 0;
    // Tests only: every attempt limit counts over this many milliseconds (0: their own
    // windows of 15 minutes and an hour).
    int64_t testLimitWindowMs = 0;
    // Tests only: the first push or upload that finds no file at this path creates it once
    // its rows are written (an upload's before its removals and numbers), and then holds
    // its transaction open until the test removes the file (a minute at most), so that a
    // test can kill the server inside it for sure, write beside it, or let it finish.
    std::string testPushHoldFile;
    // Tests only (SQLite): the drop of a replaced shop's old rows, a chunk a transaction
    // after the upload let the shop go, stops once after its first chunk, creates the file
    // at this path and goes on when the test removes it.
    std::string testDropHoldFile;
};

// Throws std::runtime_error naming the fault for an unreadable file, bad JSON, a member
// of the wrong kind or a number out of its range.
Config loadConfig(const std::string& path);

// "HOST:PORT" (a port 0 to 65535) into `c`; false, `c` unchanged, when it is none.
bool setListen(Config& c, const std::string& hostPort);

}  // namespace tankora::server
