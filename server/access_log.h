#pragma once
// The access log, written by a thread of its own: a request thread only hands its line
// over. A reader that stops reading (a full pipe on standard output, a stuck disk) must
// never stop the service: while it is stuck, lines beyond a bound are dropped and
// counted, and the count is written once the log moves again.
#include <memory>
#include <string>
#include <thread>

namespace tankora::server {

class AccessLog {
  public:
    // `path` "" is standard output. Throws when the file cannot be opened.
    explicit AccessLog(const std::string& path);
    // Writes what is waiting, unless the output stays stuck for two seconds.
    ~AccessLog();
    AccessLog(const AccessLog&) = delete;
    AccessLog& operator=(const AccessLog&) = delete;

    // One whole line, with its "\n".
    void write(const std::string& line);

  private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace tankora::server
