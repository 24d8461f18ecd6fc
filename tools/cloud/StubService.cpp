/*
 * Answers HTTP requests locally in place of the cloud services, from JSON answer files in a data
 * folder or from a built-in table. Handle splits the target into path and query, sends "/__" paths
 * to the control routes, and otherwise resolves the path to a function name and parameters with
 * Resolve. It records the call, then applies any queued behaviour, checks the bearer token where
 * needed and builds the answer with AnswerText. AnswerText reads the file, expands environment
 * references and narrows some answers by their parameters or query. The call record, the
 * behaviours and the acknowledged order ids are shared state guarded by one mutex.
 */
#include "StubService.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string_view>

namespace vorn::stub {

namespace {

using Json = nlohmann::ordered_json;

// Reached through the longest-prefix route like any other function; AnswerText only computes
// RelayAnswer when the data folder has no file for this name.
constexpr const char* kRelayFunction = "datasnap/rest/ttarko/func_DunmarisCarrinhoInicial";
// The relay's discount: this percentage of each item's unit value, per unit.
constexpr double kRelayPercent = 10.0;

// One built-in answer; needsBearer is read only by the longest-prefix route in Resolve, so the
// getdadosfuncao and getdadosjson routes never ask for a token.
struct Default {
    const char* function;
    const char* answer;
    bool needsBearer;
};

// Built-in answers, used when the data folder has no file for the function.
constexpr Default kDefaults[] = {
    // Cloud functions.
    {"serverconfig",
     R"([{"port":"${VORN_SERVER_PORT:-8080}","context":"datasnap/","restcontext":"rest/","hostname":"localhost",)"
     R"("session_timeout":"1200000","channel_queue_size":"100","channel_timeout":"30000","flg_type":"S",)"
     R"("SOptions":"","COptions":""}])",
     false},
    {"serverroles", R"([{"rolename":"admin","username":"admin","password":"admin","flg_cripto":"N"}])",
     false},
    {"weblogconfig", R"([{"chk_ativo":"F","chk_log_ext":"F"}])", false},
    {"weblog", "[]", false},
    {"weblogerro", "[]", false},
    {"weblogdia", "[]", false},
    {"getwebmethods", "[]", false},
    {"postwebmethods", "[]", false},
    {"updwebmethods", "[]", false},
    {"postVersaoAppCliente", "[]", false},
    {"updstscatraca", "[]", false},
    {"ctrimportacfg", "[]", false},
    {"tarkoversaoapp", "[]", false},
    // Cloud menu API.
    {"v1/users/login/servico", R"({"token":"token-cardapio-local"})", false},
    {"v1/pedido/in", "[]", true},
    {"v1/pedido/comanda", R"({"status":"ok"})", true},
    {"v1/montagem/dados/cardapios/completo", "[]", true},
    {"v1/montagem/dados/cardapios/atualizados", R"({"status":"ok"})", true},
    {"v1/montagem/dados/cardapios", "[]", true},
    {"v1/montagem/dados/cardapios_produtos", "[]", true},
    {"v1/montagem/dados/cardapios_etapas", "[]", true},
    {"v1/montagem/dados/etapas_api", "[]", true},
    {"v1/montagem/dados/etapas_itens", "[]", true},
    {"v1/montagem/dados/etapa_itens_obs", "[]", true},
    {"v1/montagem/dados/etapas_produtos", "[]", true},
    {"v1/montagem/dados/etapa_itens_produto_add", "[]", true},
    // Terminal API.
    {"terminal/users/login", R"({"token":"token-terminal-local"})", false},
    {"terminal/sistema/getTerminal", "[]", true},
    // Promotions relay of the back-office server (without an answer file: RelayAnswer).
    {kRelayFunction, R"([{"response":{"discounts":{"products":[]}}}])", false},
};

// Linear, exact and case-sensitive search; it returns the first matching entry of kDefaults.
const Default* FindDefault(const std::string& function) {
    for (const auto& d : kDefaults) {
        if (function == d.function) return &d;
    }
    return nullptr;
}

// Returns -1 for a non-hex character, so Decode copies that '%' as it is.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding: "%20" becomes a space. A '%' not followed by two hex digits, or too close to
// the end, is copied literally. '+' is left alone here; QueryValue turns it into a space itself.
std::string Decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = HexValue(text[i + 1]);
            const int lo = HexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Path segments, each decoded; a trailing "/" gives no empty last segment, "//" inside gives one.
std::vector<std::string> Segments(const std::string& path) {
    std::vector<std::string> out;
    std::string_view rest(path);
    if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    if (rest.empty()) return out;
    // Example: "/a//b/" gives ["a","","b"], while "/" and "" give no segments. Decoding happens
    // after splitting, so "%2F" stays inside its segment as a '/'.
    std::size_t start = 0;
    while (true) {
        const auto slash = rest.find('/', start);
        out.push_back(Decode(
            rest.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start)));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return out;
}

// Joins the half-open range [from, to) with '/'; from == to gives "".
std::string Join(const std::vector<std::string>& parts, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) out += '/';
        out += parts[i];
    }
    return out;
}

// The cast to unsigned char keeps std::tolower defined for bytes above 127.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// A whole number of a control request: the default when absent, nullopt when of another type.
std::optional<int> IntegerField(const Json& object, const char* name, int fallback) {
    const auto it = object.find(name);
    if (it == object.end()) return fallback;
    // A JSON float such as 2.0 is not an integer here, so it yields nullopt and the control
    // request gets a 400.
    if (!it->is_number_integer()) return std::nullopt;
    const auto value = it->get<std::int64_t>();
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(value);
}

// JSON text; bytes that are not UTF-8 (a decoded path may carry them) become U+FFFD.
std::string DumpText(const Json& value) {
    // Compact output with no indentation; invalid UTF-8 is replaced instead of making dump throw.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

StubAnswer JsonAnswer(int status, const Json& body) {
    StubAnswer a;
    a.status = status;
    a.body = DumpText(body);
    return a;
}

// Collects "par1", "par2", ... and stops at the first missing one, so {"par1":..,"par3":..} gives
// one parameter. Non-string values are kept as their JSON text (5 becomes "5"). A body that is not
// a JSON object gives none.
std::vector<std::string> BodyParameters(const std::string& body) {
    std::vector<std::string> out;
    const Json parsed = Json::parse(body, nullptr, false);
    if (!parsed.is_object()) return out;
    for (int i = 1;; ++i) {
        const auto it = parsed.find("par" + std::to_string(i));
        if (it == parsed.end()) break;
        out.push_back(it->is_string() ? it->get<std::string>() : it->dump());
    }
    return out;
}

// Refuses empty names, a leading '.', "..", and any character other than letters, digits, '_', '-'
// and '.'. A name can then only point at a file directly inside the data folder.
bool SafeFileName(const std::string& name) {
    if (name.empty() || name.front() == '.') return false;
    return std::all_of(name.begin(), name.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '-' || c == '.'; }) &&
           name.find("..") == std::string::npos;
}

// A number of the relay's request: a JSON number or its text.
double RequestNumber(const Json& item, const char* name) {
    // A missing or non-numeric field, or text that std::stod rejects, counts as 0, which makes
    // RelayAnswer skip the item.
    const auto it = item.find(name);
    if (it == item.end()) return 0;
    if (it->is_number()) return it->get<double>();
    if (!it->is_string()) return 0;
    try {
        return std::stod(it->get<std::string>());
    } catch (const std::exception&) {
        return 0;
    }
}

// Rounds to two decimals, e.g. 1.999 becomes 2.0.
double Cents(double value) {
    return std::round(value * 100.0) / 100.0;
}

// The relay's answer to a cart {"registration": ..., "items": [{"unit_value", "quantity", "code"},
// ...]}: every item with a positive unit value and quantity gets kRelayPercent of its unit value
// off per unit (discount_item, in cents), discount_value for its whole quantity.
std::string RelayAnswer(const std::string& body) {
    // Example: unit_value 19.99 and quantity 3 give perUnit Cents(1.999) = 2.0 and discount_value
    // 6.0. A body that is not a matching object gives an empty products list.
    Json products = Json::array();
    const Json request = Json::parse(body, nullptr, false);
    if (request.is_object() && request.contains("items") && request["items"].is_array()) {
        for (const Json& item : request["items"]) {
            if (!item.is_object()) continue;
            const double unit = RequestNumber(item, "unit_value");
            const double quantity = RequestNumber(item, "quantity");
            // Written as !(x > 0) so a NaN (std::stod accepts "nan") is skipped as well.
            if (!(unit > 0) || !(quantity > 0)) continue;
            const double perUnit = Cents(unit * kRelayPercent / 100.0);
            const auto code = item.find("code");
            products.push_back(
                Json{{"code", code != item.end() && code->is_string() ? code->get<std::string>() : ""},
                     {"discount_value", Cents(perUnit * quantity)},
                     {"discount_item", perUnit},
                     {"quantity", quantity}});
        }
    }
    return DumpText(Json::array({Json{{"response", Json{{"discounts", Json{{"products", products}}}}}}}));
}

// The turnstile configuration is kept per store: of an array of rows, only those whose "cnpj" is
// the CNPJ asked for (the first path parameter); rows without "cnpj" and other answers as they are.
std::string RowsOfStore(const std::string& answer, const std::vector<std::string>& params) {
    // The CNPJ is compared as text, so a row whose "cnpj" is a number is dropped. With no
    // parameter, or an answer that is not a JSON array, the text is returned untouched.
    const Json rows = Json::parse(answer, nullptr, false);
    if (params.empty() || !rows.is_array()) return answer;
    Json kept = Json::array();
    for (const auto& row : rows) {
        const auto cnpj = row.is_object() ? row.find("cnpj") : row.end();
        if (!row.is_object() || cnpj == row.end() ||
            (cnpj->is_string() && cnpj->get<std::string>() == params[0]))
            kept.push_back(row);
    }
    return DumpText(kept);
}

// The value of a query parameter, decoded ("" when absent).
std::string QueryValue(const std::string& query, std::string_view name) {
    // The first pair with a matching name wins. "token" with no '=' gives "". '+' becomes a space
    // before decoding, so "%2B" still yields '+'.
    std::string_view rest(query);
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        const auto eq = pair.find('=');
        if (pair.substr(0, eq) == name) {
            std::string value(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
            std::replace(value.begin(), value.end(), '+', ' ');
            return Decode(value);
        }
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return {};
}

// The menu ids of "4,7,9"; nullopt when the text is not such a list.
std::optional<std::vector<long long>> MenuIds(const std::string& text) {
    // Example: "4,7,9" gives [4,7,9]. An empty item ("4,,7" or "4,"), a space, or any character
    // after the digits makes the whole list invalid.
    std::vector<long long> ids;
    std::string_view rest(text);
    while (true) {
        const auto comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        long long id = 0;
        const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), id);
        if (item.empty() || ec != std::errc() || end != item.data() + item.size()) return std::nullopt;
        ids.push_back(id);
        if (comma == std::string_view::npos) return ids;
        rest.remove_prefix(comma + 1);
    }
}

// Matches the number 4 or the text "4", but not "04" or 4.0.
bool SameId(const Json& value, long long id) {
    if (value.is_number_integer()) return value.get<long long>() == id;
    if (value.is_string()) return value.get<std::string>() == std::to_string(id);
    return false;
}

// The answer as the real services narrow it (see the header); other answers unchanged.
std::string Narrow(const std::string& function, const std::vector<std::string>& params,
                   const std::string& query, const std::string& text) {
    // The menu narrowing applies only when there is exactly one path parameter. The terminal
    // narrowing applies only when a non-empty token is in the query; otherwise the answer passes
    // unchanged.
    const bool menuResource = function.rfind("v1/montagem/dados/", 0) == 0 && params.size() == 1;
    const bool terminal = function == "terminal/sistema/getTerminal" && !QueryValue(query, "token").empty();
    if (!menuResource && !terminal) return text;
    Json rows = Json::parse(text, nullptr, false);
    if (!rows.is_array()) return text;
    Json kept = Json::array();
    if (menuResource) {
        const auto ids = MenuIds(params.front());
        // A parameter that is not an id list narrows the answer to an empty array instead of
        // returning every row.
        if (!ids) return "[]";
        for (auto& row : rows) {
            const auto menu = row.is_object() ? row.find("id_cardapio") : row.end();
            // Rows that are not objects, or have no "id_cardapio", are kept; others are kept only
            // when their id matches one of the list.
            const bool keep =
                !row.is_object() || menu == row.end() ||
                std::any_of(ids->begin(), ids->end(), [&](long long id) { return SameId(*menu, id); });
            if (keep) kept.push_back(std::move(row));
        }
    } else {
        const std::string token = QueryValue(query, "token");
        // Unlike the menu case, non-object rows and rows without a "terminal" object are dropped.
        for (auto& row : rows) {
            if (row.is_object() && row.contains("terminal") && row["terminal"].is_object() &&
                row["terminal"].value("token", std::string()) == token) {
                kept.push_back(std::move(row));
            }
        }
    }
    return DumpText(kept);
}

constexpr const char* kMenuOrders = "v1/pedido/in";
constexpr const char* kMenuOrderTaken = "v1/pedido/comanda";

// The id of a menu order as text (the API's ids may be numbers or texts).
std::string IdText(const Json& value) {
    // Any other type gives "", which RecordTaken refuses, so such ids never match an entry of
    // taken_.
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_integer()) return value.dump();
    return {};
}

// Body of the fail500 behaviour, sent as text/html so a client expecting JSON sees HTML.
const char* kErrorPage =
    "<!DOCTYPE html><html><head><title>500 Internal Server Error</title></head>"
    "<body><h1>Internal Server Error</h1><p>The server could not complete the request.</p></body></html>";

}  // namespace

// Example: "${VORN_SERVER_PORT:-8080}" gives the variable's value when it is set and non-empty,
// and "8080" otherwise. "${NAME}" unset gives "". A "${" with no closing '}' or with a name
// outside letters, digits and '_' is copied literally.
std::string ExpandEnvironment(const std::string& text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text.compare(i, 2, "${") == 0) {
            const auto close = text.find('}', i + 2);
            if (close != std::string::npos) {
                const std::string inner = text.substr(i + 2, close - i - 2);
                const auto sep = inner.find(":-");
                const std::string name = inner.substr(0, sep);
                const bool plainName =
                    !name.empty() && std::all_of(name.begin(), name.end(),
                                                 [](unsigned char c) { return std::isalnum(c) || c == '_'; });
                if (plainName) {
                    const char* value = std::getenv(name.c_str());
                    // An empty variable counts as unset, so the default after ":-" is used.
                    if (value != nullptr && *value != '\0') {
                        out += value;
                    } else if (sep != std::string::npos) {
                        out += inner.substr(sep + 2);
                    }
                    i = close + 1;
                    continue;
                }
            }
        }
        // Copies one character and moves on; inside a copied non-name, a later "${...}" can still
        // be expanded.
        out += text[i++];
    }
    return out;
}

// An empty folder makes FileOf always empty, so only the built-in answers and the echo are served.
StubService::StubService(std::filesystem::path dataFolder) : dataFolder_(std::move(dataFolder)) {}

// Lists names in table order, including the relay function.
std::vector<std::string> StubService::KnownFunctions() {
    std::vector<std::string> out;
    for (const auto& d : kDefaults) out.emplace_back(d.function);
    return out;
}

// Example: "v1/pedido/in" maps to "<data>/v1.pedido.in.json". A name with an empty segment becomes
// "..", and one with a ',' fails SafeFileName, so both give an empty path.
std::filesystem::path StubService::FileOf(const std::string& function) const {
    std::string name = function;
    std::replace(name.begin(), name.end(), '/', '.');
    if (dataFolder_.empty() || !SafeFileName(name)) return {};
    return dataFolder_ / (name + ".json");
}

// A built-in default is enough. Otherwise a regular file must exist; a filesystem error, caught
// through ec, counts as no file.
bool StubService::HasAnswer(const std::string& function) const {
    if (FindDefault(function) != nullptr) return true;
    const auto file = FileOf(function);
    std::error_code ec;
    return !file.empty() && std::filesystem::is_regular_file(file, ec);
}

// Precedence is answer file, then RelayAnswer for the relay, then the built-in default, then ""
// for a function with neither.
std::string StubService::AnswerText(const Route& route, const std::string& body,
                                    const std::string& query) const {
    // Echoes only the first parameter; further segments are ignored.
    if (route.function == "EchoString") {
        return DumpText(
            Json{{"result", Json::array({route.params.empty() ? std::string() : route.params.front()})}});
    }
    std::string answer;
    const auto file = FileOf(route.function);
    std::error_code ec;
    if (!file.empty() && std::filesystem::is_regular_file(file, ec)) {
        // The file is read on every call, so edits take effect without a restart.
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        answer = ExpandEnvironment(text.str());
    } else if (route.function == kRelayFunction) {
        return RelayAnswer(body);
    } else {
        const Default* d = FindDefault(route.function);
        answer = d != nullptr ? ExpandEnvironment(d->answer) : std::string();
    }
    // ctrimportacfg is narrowed by CNPJ only and skips Narrow.
    if (route.function == "ctrimportacfg") return RowsOfStore(answer, route.params);
    return Narrow(route.function, route.params, query, answer);
}

StubService::Route StubService::Resolve(const std::vector<std::string>& segments,
                                        const std::string& body) const {
    Route route;
    if (segments.empty()) return route;
    // These prefixes take the next segment as the function without any longest-prefix search.
    // found depends on HasAnswer, and needsBearer stays false.
    if (segments[0] == "getdadosfuncao" || segments[0] == "getdadosjson") {
        if (segments.size() < 2) return route;
        route.function = segments[1];
        if (segments[0] == "getdadosfuncao") {
            route.params.assign(segments.begin() + 2, segments.end());
        } else {
            route.params = BodyParameters(body);
        }
        route.found = HasAnswer(route.function);
        return route;
    }
    // "EchoString" may sit at any depth; the first occurrence is used.
    const auto echo = std::find(segments.begin(), segments.end(), "EchoString");
    if (echo != segments.end()) {
        route.function = "EchoString";
        route.params.assign(echo + 1, segments.end());
        route.found = true;
        return route;
    }
    // The longest leading part of the path that names a function; the rest are its parameters.
    for (std::size_t n = segments.size(); n > 0; --n) {
        // Example: ["v1","montagem","dados","cardapios","4,7,9"] first tries the whole joined
        // path, which fails SafeFileName because of the ','. It then matches
        // "v1/montagem/dados/cardapios" with params ["4,7,9"].
        const std::string candidate = Join(segments, 0, n);
        if (HasAnswer(candidate)) {
            route.function = candidate;
            route.params.assign(segments.begin() + static_cast<std::ptrdiff_t>(n), segments.end());
            const Default* d = FindDefault(candidate);
            route.needsBearer = d != nullptr && d->needsBearer;
            route.found = true;
            return route;
        }
    }
    // An unresolved path keeps its full joined text as the function with found false. It is still
    // recorded, can still meet a behaviour, and gets a 404.
    route.function = Join(segments, 0, segments.size());
    return route;
}

// Header names are lowercased and the first value of a repeated name is kept. The JSON is built
// before taking the lock, so the lock covers only the push.
void StubService::Record(const StubRequest& request, const std::string& path, const std::string& query,
                         const Route& route) {
    Json headers = Json::object();
    for (const auto& [name, value] : request.headers) {
        const std::string key = Lower(name);
        if (!headers.contains(key)) headers[key] = value;
    }
    Json call = {{"method", request.method},   {"path", path},           {"query", query},
                 {"function", route.function}, {"params", route.params}, {"headers", std::move(headers)},
                 {"body", request.body}};
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

// An exact name wins over "*". out is copied before the count drops: with count 2, the first call
// leaves 1 and the second erases the entry. A remaining of 0 or less is never decremented, so it
// stays until cleared.
bool StubService::TakeBehaviour(const std::string& function, Behaviour& out) {
    std::lock_guard lock(mutex_);
    for (const std::string& key : {function, std::string("*")}) {
        auto it = behaviours_.find(key);
        if (it == behaviours_.end()) continue;
        out = it->second;
        if (it->second.remaining > 0 && --it->second.remaining == 0) behaviours_.erase(it);
        return true;
    }
    return false;
}

// Needs a JSON object whose "id" is a string or an integer; anything else is silently ignored.
void StubService::RecordTaken(const std::string& body) {
    const Json request = Json::parse(body, nullptr, false);
    if (!request.is_object() || !request.contains("id")) return;
    const std::string id = IdText(request["id"]);
    if (id.empty()) return;
    std::lock_guard lock(mutex_);
    taken_.insert(id);
}

// Ids are compared as text, so an order with id 12 is left out after "12" was acknowledged. An
// answer that is not an array passes unchanged.
std::string StubService::WithoutTaken(const std::string& answer) {
    Json orders = Json::parse(answer, nullptr, false);
    if (!orders.is_array()) return answer;
    std::lock_guard lock(mutex_);
    Json kept = Json::array();
    for (auto& order : orders) {
        const bool taken = order.is_object() && order.contains("id") && taken_.contains(IdText(order["id"]));
        if (!taken) kept.push_back(std::move(order));
    }
    return DumpText(kept);
}

// A known path with another method falls through to the 405, as does any unknown "/__" path.
StubAnswer StubService::HandleControl(const StubRequest& request, const std::string& path) {
    if (path == "/__calls") {
        std::lock_guard lock(mutex_);
        if (request.method == "GET") return JsonAnswer(200, calls_);
        if (request.method == "DELETE") {
            const auto cleared = calls_.size();
            calls_ = Json::array();
            return JsonAnswer(200, Json{{"cleared", cleared}});
        }
    }
    if (path == "/__taken") {
        std::lock_guard lock(mutex_);
        if (request.method == "GET") return JsonAnswer(200, Json(taken_));
        if (request.method == "DELETE") {
            const auto cleared = taken_.size();
            taken_.clear();
            return JsonAnswer(200, Json{{"cleared", cleared}});
        }
    }
    if (path == "/__behaviour") {
        if (request.method == "DELETE") {
            std::lock_guard lock(mutex_);
            behaviours_.clear();
            return JsonAnswer(200, Json{{"cleared", true}});
        }
        if (request.method == "POST") {
            // The body is validated fully before the lock is taken, so a rejected request leaves
            // the behaviours as they were.
            const Json wanted = Json::parse(request.body, nullptr, false);
            if (!wanted.is_object() || !wanted.contains("function") || !wanted.contains("mode") ||
                !wanted["function"].is_string() || !wanted["mode"].is_string()) {
                return JsonAnswer(400, Json{{"error", "expected {\"function\":\"...\",\"mode\":\"...\"}"}});
            }
            Behaviour b;
            b.mode = wanted["mode"].get<std::string>();
            if (b.mode != "fail500" && b.mode != "drop" && b.mode != "delay_ms" && b.mode != "garbage" &&
                b.mode != "answer") {
                return JsonAnswer(400, Json{{"error", "unknown mode " + b.mode}});
            }
            const auto count = IntegerField(wanted, "count", 1);
            const auto legacyMs = IntegerField(wanted, "delay_ms", 0);
            // "delay_ms" is read first and only serves as the default for "ms". A wrongly typed
            // "delay_ms" therefore fails the request even when "ms" is valid.
            const auto ms = legacyMs ? IntegerField(wanted, "ms", *legacyMs) : std::nullopt;
            if (!count || !ms || *ms < 0) {
                return JsonAnswer(
                    400, Json{{"error", "\"count\" and \"ms\" must be whole numbers, \"ms\" not negative"}});
            }
            const auto status = IntegerField(wanted, "status", 200);
            if (!status || *status < 100 || *status > 599) {
                return JsonAnswer(400, Json{{"error", "\"status\" must be an HTTP status"}});
            }
            if (b.mode == "answer") {
                if (!wanted.contains("body"))
                    return JsonAnswer(400, Json{{"error", "mode answer needs a \"body\""}});
                b.body = DumpText(wanted["body"]);
                b.status = *status;
            }
            // Count 0 is treated as 1; a negative count makes the behaviour last until DELETE
            // /__behaviour.
            b.remaining = *count == 0 ? 1 : *count;
            b.delay = std::chrono::milliseconds(*ms);
            std::lock_guard lock(mutex_);
            // A new behaviour replaces any earlier one for the same function, including its
            // remaining count.
            behaviours_[wanted["function"].get<std::string>()] = b;
            return JsonAnswer(200, Json{{"ok", true}});
        }
    }
    return JsonAnswer(405, Json{{"error", "method not allowed"}});
}

// Recording, the behaviour and the answer all run for one request. Only Record, TakeBehaviour,
// RecordTaken and WithoutTaken touch shared state, each under the mutex.
StubAnswer StubService::Handle(const StubRequest& request) {
    const auto q = request.target.find('?');
    const std::string path = request.target.substr(0, q);
    const std::string query = q == std::string::npos ? std::string() : request.target.substr(q + 1);
    if (path.rfind("/__", 0) == 0) return HandleControl(request, path);

    const Route route = Resolve(Segments(path), request.body);
    // Recording comes before the behaviour, so dropped and failed calls still appear in /__calls.
    Record(request, path, query, route);

    Behaviour behaviour;
    std::chrono::milliseconds delay{0};
    // Matched by route.function, so "*" also hits 404 routes. Every mode except delay_ms returns
    // at once, skipping the bearer check.
    if (TakeBehaviour(route.function, behaviour)) {
        if (behaviour.mode == "drop") {
            StubAnswer a;
            a.drop = true;
            return a;
        }
        if (behaviour.mode == "fail500") {
            StubAnswer a;
            a.status = 500;
            a.contentType = "text/html";
            a.body = kErrorPage;
            return a;
        }
        if (behaviour.mode == "answer") {
            StubAnswer a;
            a.status = behaviour.status;
            a.body = behaviour.body;
            return a;
        }
        if (behaviour.mode == "garbage") {
            StubAnswer a;
            a.contentType = "text/plain";
            // Starts with a control byte and is not valid JSON, so a client's parser fails on it.
            a.body = "\x01garbage{{ not json";
            return a;
        }
        // delay_ms keeps the normal answer, including a 404 or 401, and only delays it.
        delay = behaviour.delay;  // delay_ms: the ordinary answer, later
    }

    StubAnswer answer;
    if (!route.found) {
        answer = JsonAnswer(404, Json{{"error", "Função desconhecida: " + route.function}});
    } else if (route.needsBearer) {
        std::string authorization;
        // Case-insensitive match; unlike Record, the last Authorization header wins.
        for (const auto& [name, value] : request.headers) {
            if (Lower(name) == "authorization") authorization = value;
        }
        // Needs the exact "Bearer " prefix and at least one character after it. The token's value
        // itself is never checked.
        if (authorization.rfind("Bearer ", 0) != 0 || authorization.size() <= 7) {
            answer = JsonAnswer(401, Json{{"error", "Token não informado."}});
        } else {
            answer.body = AnswerText(route, request.body, query);
            // Only authorized calls see the narrowed order list or record an acknowledgement; a
            // 401 changes no state.
            if (route.function == kMenuOrders) answer.body = WithoutTaken(answer.body);
            // The acknowledgement only affects later GET v1/pedido/in calls; this answer comes
            // from the file as usual.
            if (route.function == kMenuOrderTaken && request.method == "POST") RecordTaken(request.body);
        }
    } else {
        answer.body = AnswerText(route, request.body, query);
    }
    // The delay is set on every non-control answer; it stays zero unless a delay_ms behaviour was
    // taken.
    answer.delay = delay;
    return answer;
}

}  // namespace vorn::stub
