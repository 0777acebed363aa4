#include "json_limits.h"

#include <vector>

namespace tankora::server {
namespace {

// A first pass that only counts: members of each open object, and the depth.
class Counter : public nlohmann::json_sax<nlohmann::ordered_json> {
  public:
    bool tooLarge = false;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t&) override {
        if (++members_.back() <= kJsonMembersMax) return true;
        tooLarge = true;
        return false;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    bool open() {
        if (members_.size() >= kJsonDepthMax) {
            tooLarge = true;
            return false;
        }
        members_.push_back(0);
        return true;
    }
    bool close() {
        members_.pop_back();
        return true;
    }
    std::vector<size_t> members_;
};

}  // namespace

nlohmann::ordered_json parseLimited(std::string_view text, JsonFault& fault) {
    Counter c;
    if (!nlohmann::ordered_json::sax_parse(text, &c)) {
        fault = c.tooLarge ? JsonFault::tooLarge : JsonFault::syntax;
        return nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
    }
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(text, nullptr, false);
    fault = j.is_discarded() ? JsonFault::syntax : JsonFault::none;
    return j;
}

}  // namespace tankora::server
