#pragma once
// Outgoing mail. The "dir" mailer writes each message as one JSON file into a folder
// (development and tests read it there); a real transport comes later. No mailer logs
// a message.
#include <mutex>
#include <string>

namespace tankora::server {

struct Mail {
    std::string to, subject, text, purpose, code;
};

class Mailer {
  public:
    virtual ~Mailer() = default;
    // Throws std::runtime_error when the message cannot be handed over.
    virtual void send(const Mail& mail) = 0;
};

// <dir>/<ms>-<seq>.json holding {"to", "subject", "text", "purpose", "code"}, written
// under a temporary name and then renamed, so a reader never sees half a message.
class DirMailer : public Mailer {
  public:
    explicit DirMailer(std::string dir);
    void send(const Mail& mail) override;

  private:
    std::string dir_;
    std::mutex mutex_;
    long long seq_ = 0;
};

}  // namespace tankora::server
