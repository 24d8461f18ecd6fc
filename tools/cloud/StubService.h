// The local cloud stand-in's request logic: routing, answers from the data folder, the record of
// received calls and the behaviours that tests switch on (failures, delays, garbage).
//
// Routes (paths are decoded segment by segment):
//   /getdadosfuncao/<function>/<params...>   cloud functions with path parameters
//   /getdadosjson/<function>/                cloud functions with a JSON body {"par1":...}
//   /v1/...                                  cloud menu API (login, orders, menu assembly)
//   /terminal/...                            terminal API (login, terminal lookup)
//   /datasnap/rest/ttarko/...                the back-office promotions relay (without an answer
//                                            file, func_DunmarisCarrinhoInicial gives every item
//                                            10 % of its unit value off per unit)
//   .../EchoString/<text>                    echo of a DataSnap server: {"result":["<text>"]}
// Answers come from <data>/<function with "/" replaced by ".">.json, read on every request, or a
// built-in default when the file is missing. ${NAME} and ${NAME:-default} in an answer are
// replaced by the environment variable NAME. Two answers are narrowed the way the real services
// narrow them:
//   - a menu-assembly resource asked for some menus (v1/montagem/dados/<resource>/4,7,9) keeps the
//     rows whose "id_cardapio" is one of them (rows without "id_cardapio" all stay);
//   - the terminal lookup (terminal/sistema/getTerminal?token=T) keeps the objects whose
//     "terminal" has the token T (every object when no token is asked for).
// The cloud menu orders keep one piece of state, as the real API does: an order acknowledged with
// POST v1/pedido/comanda {"id": X} is no longer offered by GET v1/pedido/in (the orders of its file
// whose "id" is X are left out) until the acknowledgements are forgotten (DELETE /__taken).
//
// Control routes (never recorded):
//   GET /__calls, DELETE /__calls            the record of received calls, as a JSON array
//                                            (Authorization kept as "Basic <user>:***" or "<scheme> ***")
//   POST /__behaviour {"function":"f"|"*", "mode":"fail500|drop|delay_ms|garbage|answer",
//                      "count":n (default 1, -1 = until cleared), "ms":m,
//                      "body":<JSON answer of mode answer>, "status":<its status, default 200>}
//   DELETE /__behaviour                      clears every behaviour
//   GET /__taken, DELETE /__taken            the ids of the acknowledged menu orders; forget them
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vorn::stub {

struct StubRequest {
    std::string method;  // upper case
    std::string target;  // path and query
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

struct StubAnswer {
    int status = 200;
    std::string contentType = "application/json; charset=utf-8";
    std::string body;
    bool drop = false;                   // close the connection without answering
    std::chrono::milliseconds delay{0};  // wait before answering
};

class StubService {
  public:
    explicit StubService(std::filesystem::path dataFolder);

    // Thread-safe. May raise on an unexpected failure; the server answers 500 then.
    StubAnswer Handle(const StubRequest& request);

    // The functions that have a built-in answer.
    static std::vector<std::string> KnownFunctions();

  private:
    struct Behaviour {
        std::string mode;
        int remaining = 1;  // -1: until cleared
        std::chrono::milliseconds delay{0};
        std::string body;  // mode "answer"
        int status = 200;  // mode "answer"
    };
    struct Route {
        std::string function;
        std::vector<std::string> params;
        bool needsBearer = false;
        bool found = false;
    };

    StubAnswer HandleControl(const StubRequest& request, const std::string& path);
    Route Resolve(const std::vector<std::string>& segments, const std::string& body) const;
    std::string AnswerText(const Route& route, const std::string& body, const std::string& query) const;
    bool HasAnswer(const std::string& function) const;
    std::filesystem::path FileOf(const std::string& function) const;
    void Record(const StubRequest& request, const std::string& path, const std::string& query,
                const Route& route);
    // The behaviour that applies to this call (consumes one count), if any.
    bool TakeBehaviour(const std::string& function, Behaviour& out);
    // Menu orders: records an acknowledged order; leaves the acknowledged orders out of a list.
    void RecordTaken(const std::string& body);
    std::string WithoutTaken(const std::string& answer);

    const std::filesystem::path dataFolder_;
    std::mutex mutex_;
    nlohmann::ordered_json calls_ = nlohmann::ordered_json::array();
    std::map<std::string, Behaviour> behaviours_;
    std::set<std::string> taken_;  // ids of the acknowledged menu orders
};

// Replaces ${NAME} and ${NAME:-default} by the environment's values.
std::string ExpandEnvironment(const std::string& text);

}  // namespace vorn::stub
