#include "platform/http/JsonReader.h"

#include <algorithm>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/http/RequestBudget.h"

namespace vorn::http {

namespace {

using Json = nlohmann::ordered_json;
// The pairs of an object in written order (the storage of nlohmann's ordered_map).
using Pairs = std::vector<std::pair<const std::string, Json>>;

// Objects up to this many pairs look for a repeated name by a walk; larger ones get an index.
constexpr std::size_t kIndexedFrom = 16;
// A repeated name is quoted in the error up to this many bytes.
constexpr std::size_t kNameInError = 64;
// Memory is charged to the request in steps of this size, the budget checked every so many values.
constexpr std::size_t kChargeStep = 64 * 1024;
constexpr std::size_t kCheckEvery = 16 * 1024;
// What a container costs besides its elements (its own storage and the allocator's header).
constexpr std::size_t kContainerCost = 48;
constexpr std::size_t kShortString = 15;  // kept inside the string object

// Hashes and compares the names of an object's pairs by their position.
struct NameHash {
    const Pairs* pairs;
    std::size_t operator()(std::size_t i) const { return std::hash<std::string_view>{}((*pairs)[i].first); }
};
struct NameEqual {
    const Pairs* pairs;
    bool operator()(std::size_t a, std::size_t b) const { return (*pairs)[a].first == (*pairs)[b].first; }
};
using NameIndex = std::unordered_set<std::size_t, NameHash, NameEqual>;

// Builds the value from the reader's events. Containers being filled are kept on an explicit
// stack, so that nothing here recurses.
class Builder {
  public:
    Builder(std::size_t maxDepth, RepeatedNames names) : maxDepth_(maxDepth), names_(names) {}

    bool null() { return Scalar(Json(nullptr), 0); }
    bool boolean(bool value) { return Scalar(Json(value), 0); }
    bool number_integer(Json::number_integer_t value) { return Scalar(Json(value), 0); }
    bool number_unsigned(Json::number_unsigned_t value) { return Scalar(Json(value), 0); }
    bool number_float(Json::number_float_t value, const std::string&) { return Scalar(Json(value), 0); }
    bool string(std::string& value) {
        const auto extra = value.size() > kShortString ? value.size() + 1 : 0;
        return Scalar(Json(std::move(value)), extra);
    }
    bool binary(Json::binary_t&) { return false; }  // JSON text has no binary values

    bool start_object(std::size_t) { return Open(Json::object()); }
    bool start_array(std::size_t) { return Open(Json::array()); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }

    bool key(std::string& name) {
        if (skipping_) return true;
        Frame& frame = frames_.back();
        auto& pairs = static_cast<Pairs&>(*frame.container->get_ptr<Json::object_t*>());
        if (!frame.index && pairs.size() < kIndexedFrom) {
            for (const auto& pair : pairs) {
                if (pair.first == name) return Repeated(name);
            }
        } else if (!frame.index) {
            frame.index = std::make_unique<NameIndex>(pairs.size() * 2, NameHash{&pairs}, NameEqual{&pairs});
            for (std::size_t i = 0; i < pairs.size(); ++i) frame.index->insert(i);
            Charge(pairs.size() * 2 * sizeof(std::size_t));
        }
        const auto extra = name.size() > kShortString ? name.size() + 1 : 0;
        pairs.emplace_back(std::move(name), nullptr);
        if (frame.index) {
            if (!frame.index->insert(pairs.size() - 1).second) {
                const std::string repeated = std::move(pairs.back().first);
                pairs.pop_back();
                return Repeated(repeated);
            }
            Charge(2 * sizeof(std::size_t));
        }
        Charge(sizeof(Pairs::value_type) * 3 / 2 + extra);
        pendingValue_ = &pairs.back().second;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        // The library's text without the token it last read (which may be a piece of the input).
        std::string text = e.what();
        const auto start = text.find("parse error");
        if (start != std::string::npos) text.erase(0, start);
        const auto last = text.find("; last read");
        if (last != std::string::npos) text.erase(last);
        error_ = "invalid JSON: " + text;
        return false;
    }

    Json TakeValue() {
        Flush();
        return std::move(root_);
    }
    const std::string& Error() const { return error_; }

  private:
    struct Frame {
        Json* container;
        std::unique_ptr<NameIndex> index;  // objects past kIndexedFrom pairs
    };

    // A name given twice in one object (as the text means it, escapes read): refused, naming it,
    // or its later pair read and dropped.
    bool Repeated(const std::string& name) {
        if (names_ == RepeatedNames::KeepFirst) {
            skipping_ = true;
            skipDepth_ = 0;
            return true;
        }
        std::size_t cut = std::min(name.size(), kNameInError);
        while (cut < name.size() && cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        const Json quoted(name.substr(0, cut));
        error_ = "name " + quoted.dump(-1, ' ', true, Json::error_handler_t::replace) +
                 (cut < name.size() ? " (cut)" : "") + " given twice in one object";
        return false;
    }

    bool Scalar(Json&& value, std::size_t extra) {
        Count();
        if (skipping_) {
            if (skipDepth_ == 0) skipping_ = false;
            return true;
        }
        Place(std::move(value));
        Charge(extra);
        return true;
    }

    bool Open(Json&& container) {
        Count();
        if (++depth_ > maxDepth_) {
            error_ = "JSON nested deeper than " + std::to_string(maxDepth_) + " levels";
            return false;
        }
        if (skipping_) {
            ++skipDepth_;
            return true;
        }
        Json* placed = Place(std::move(container));
        frames_.push_back(Frame{placed, nullptr});
        Charge(kContainerCost);
        return true;
    }

    bool Close() {
        --depth_;
        if (skipping_) {
            if (--skipDepth_ == 0) skipping_ = false;
            return true;
        }
        frames_.pop_back();
        return true;
    }

    // Puts a value where the text puts it: the root, the next element of an array, or the value
    // of the pair whose name was read last.
    Json* Place(Json&& value) {
        if (frames_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& top = *frames_.back().container;
        if (top.is_array()) {
            auto& elements = *top.get_ptr<Json::array_t*>();
            elements.push_back(std::move(value));
            Charge(sizeof(Json) * 3 / 2);
            return &elements.back();
        }
        *pendingValue_ = std::move(value);
        return pendingValue_;
    }

    void Count() {
        if (++events_ % kCheckEvery == 0) CheckRequestBudget();
    }

    void Charge(std::size_t bytes) {
        uncharged_ += bytes;
        if (uncharged_ >= kChargeStep) Flush();
    }

    void Flush() {
        if (uncharged_ == 0) return;
        const auto bytes = std::exchange(uncharged_, 0);
        ChargeRequestMemory(bytes);
    }

    const std::size_t maxDepth_;
    const RepeatedNames names_;
    Json root_;
    std::vector<Frame> frames_;
    Json* pendingValue_ = nullptr;
    std::size_t depth_ = 0;
    bool skipping_ = false;      // the value being read belongs to a repeated name (KeepFirst)
    std::size_t skipDepth_ = 0;  // containers open inside the skipped value
    std::size_t events_ = 0;
    std::size_t uncharged_ = 0;
    std::string error_;
};

}  // namespace

std::optional<nlohmann::ordered_json> ReadJson(std::string_view text, std::string* error,
                                               std::size_t maxDepth, RepeatedNames names) {
    Builder builder(maxDepth, names);
    const bool ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                    true, false);
    if (!ok) {
        if (error != nullptr) *error = builder.Error().empty() ? "invalid JSON" : builder.Error();
        return std::nullopt;
    }
    return builder.TakeValue();
}

}  // namespace vorn::http
