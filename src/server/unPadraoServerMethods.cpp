/*
 * Builds the table of published operations for the standard server class, plus the per-call
 * plumbing that it and derived classes share. Publicar wraps each handler in a lambda that casts
 * the server object back to TFacadePadrao and opens an EscopoChamada, which points chamada_ at the
 * current call before the handler runs. The scope's destructor sets the close mark and then
 * restores the previous pointer, on normal return and on exceptions alike. The helpers reach the
 * request and session only through chamada_, so they work only while such a scope is alive.
 * Outside a scope, ChamadaAtual throws std::logic_error, and the helpers turn that into an error
 * text, false, an empty value or nothing. DefinicaoClasse ties the administrator-restricted table
 * to a factory that the container uses to create instances.
 */
#include "server/unPadraoServerMethods.h"

#include <stdexcept>
#include <utility>

#include "platform/http/RestUrl.h"

namespace vorn {

namespace {

// A JSON result in the result envelope, with its pairs in their order.
http::MethodResult ResultadoJSON(const TJSONValor& valor) {
    // The reply body is {"result":[valor]}, with the value as the single element of an array under
    // "result". Raw sends that text with status 200.
    TJSONValor envelope = TJSONValor::object();
    envelope["result"] = TJSONValor::array({valor});
    return http::MethodResult::Raw(200, http::DumpJson(envelope));
}

}  // namespace

// Attaches the call to the instance while a published operation runs, and sets the close mark
// at its end.
class TFacadePadrao::EscopoChamada {
  public:
    // The pointer attached before is saved, so a nested scope on the same instance restores it
    // instead of clearing it.
    EscopoChamada(TFacadePadrao& facade, http::Call& chamada, bool marcarFechamento)
        : facade_(facade), chamadaAnterior_(facade.chamada_), marcar_(marcarFechamento) {
        facade_.chamada_ = &chamada;
    }
    ~EscopoChamada() {
        // This runs on normal return and during unwinding when the handler throws, so the mark is
        // set either way. MarkClose must come before the pointer is restored, because it reads the
        // session of the call still attached.
        if (marcar_) facade_.MarkClose();
        facade_.chamada_ = chamadaAnterior_;
    }
    // A copy would restore the pointer and mark the close a second time, so copying is disabled.
    EscopoChamada(const EscopoChamada&) = delete;
    EscopoChamada& operator=(const EscopoChamada&) = delete;

  private:
    TFacadePadrao& facade_;
    http::Call* chamadaAnterior_;
    const bool marcar_;
};

TFacadePadrao::TFacadePadrao(IVisaoServidor& Servidor, std::string NomeClasse)
    : servidor_(Servidor), nomeClasse_(std::move(NomeClasse)) {}

http::Call& TFacadePadrao::ChamadaAtual() const {
    // Every session and request helper goes through here, so calling one outside a published
    // operation ends in this exception.
    if (chamada_ == nullptr) throw std::logic_error("Operação fora de uma chamada.");
    return *chamada_;
}

http::Session& TFacadePadrao::SessaoAtual() const {
    return ChamadaAtual().GetSession();
}

// ---------------------------------------------------------------------------------------------
// Session helpers

std::string TFacadePadrao::QueueCommand(const std::string& Comando) {
    try {
        // The command is only left under "@command" in the session data. Any failure, such as
        // having no call, becomes the reply text instead of an exception.
        SessaoAtual().SetData("@command", Comando);
        return MsgComandoCarregado;
    } catch (const std::exception& e) {
        return e.what();
    }
}

bool TFacadePadrao::IsDuplicateSession() {
    try {
        // Any exception, including having no current call, counts as "not duplicate".
        return SessaoDuplicada(servidor_.SessoesAbertas(), SessaoAtual());
    } catch (...) {
    }
    return false;
}

std::string TFacadePadrao::GetQueryParam(const std::string& Nome) {
    try {
        std::string valor;
        // The loop never stops early, so a later match overwrites an earlier one. For ?id=1&ID=2,
        // asking for "id" gives "2". A missing name and an empty value both give "".
        for (const auto& [nome, texto] : ChamadaAtual().Request().queryParams) {
            if (http::EqualsIgnoreCase(nome, Nome)) valor = texto;
        }
        return valor;
    } catch (...) {
        return {};
    }
}

void TFacadePadrao::MarkClose() {
    try {
        // The mark is set only when closing after a call is switched on and either closing is not
        // limited to duplicates or this session is a duplicate. With both switches on and no
        // duplicate, nothing is marked.
        if (servidor_.FechaSessaoAposChamada() &&
            (!servidor_.FechaSomenteSessaoDuplicada() || IsDuplicateSession())) {
            SessaoAtual().SetData("@close", "true");
        }
    } catch (...) {
        // Never fails the call.
    }
}

// ---------------------------------------------------------------------------------------------
// Operation tables

TJSONValor TFacadePadrao::ParametroJSON(const http::Call& Chamada, std::size_t Indice) {
    // The transport reads JSON parameters keeping the pair order; a name given twice in one object
    // is refused there.
    return Chamada.Json(Indice);
}

http::MethodDef TFacadePadrao::Publicar(std::string Nome, std::vector<http::ParamDef> Parametros,
                                        Manipulador Funcao, bool MarcarFechamento,
                                        std::optional<std::vector<std::string>> Papeis) {
    http::MethodDef metodo;
    metodo.name = std::move(Nome);
    metodo.params = std::move(Parametros);
    metodo.roles = std::move(Papeis);
    metodo.invoke = [funcao = std::move(Funcao), MarcarFechamento](http::ServerObject& objeto,
                                                                   http::Call& chamada) {
        // A reference dynamic_cast throws std::bad_cast if the container passes an object of
        // another class. In that case no scope is opened and no close mark is set.
        auto& facade = dynamic_cast<TFacadePadrao&>(objeto);
        // The scope outlives the handler's return value, so the result is built before the mark is
        // set and the pointer restored.
        const EscopoChamada escopo(facade, chamada, MarcarFechamento);
        return funcao(facade, chamada);
    };
    return metodo;
}

std::vector<http::MethodDef> TFacadePadrao::MetodosPublicados(bool ClassePropria) {
    using http::MethodResult;
    using F = TFacadePadrao;
    using C = http::Call;
    constexpr auto Texto = http::ParamType::Text;
    constexpr auto Json = http::ParamType::Json;
    // Only the standard class itself gets the administrator role list. Derived classes receive the
    // same operations with no role restriction.
    const std::optional<std::vector<std::string>> admin =
        ClassePropria ? std::optional<std::vector<std::string>>(PapeisAdministrador()) : std::nullopt;

    // An operation with a text result.
    const auto texto = [](auto funcao) -> Manipulador {
        return [funcao](F& f, C& c) { return MethodResult::Text(funcao(f, c)); };
    };

    std::vector<http::MethodDef> m;
    // The index given to c.Text or ParametroJSON follows the order of the parameter list. For
    // example, AdminCommand's c.Text(4) reads "param4".
    m.push_back(Publicar("EchoString", {{"Value", Texto}},
                         texto([](F& f, C& c) { return f.EchoString(c.Text(0)); })));
    m.push_back(Publicar("EchoJSON", {{"ja", Json}},
                         texto([](F& f, C& c) { return f.EchoJSON(ParametroJSON(c, 0)); })));
    m.push_back(Publicar("GetSessionInfo", {{"info", Texto}},
                         texto([](F& f, C& c) { return f.GetSessionInfo(c.Text(0)); })));
    m.push_back(Publicar("GetRoles", {}, texto([](F& f, C&) { return f.GetRoles(); })));
    m.push_back(Publicar("GetServerVersion", {}, texto([](F& f, C&) { return f.GetServerVersion(); })));
    m.push_back(Publicar("GetServerTime", {}, texto([](F& f, C&) { return f.GetServerTime(); })));
    m.push_back(Publicar("SaveLogApi", {{"jo", Json}},
                         texto([](F& f, C& c) { return f.SaveLogApi(ParametroJSON(c, 0)); })));
    m.push_back(Publicar("LoadLogApi", {{"jo", Json}},
                         texto([](F& f, C& c) { return f.LoadLogApi(ParametroJSON(c, 0)); })));
    m.push_back(Publicar("GetServerClasses", {}, texto([](F& f, C&) { return f.GetServerClasses(); })));
    m.push_back(Publicar("GetServerMethods", {{"ServerClass", Texto}},
                         texto([](F& f, C& c) { return f.GetServerMethods(c.Text(0)); })));
    m.push_back(Publicar("GetAllSessionInfo", {}, texto([](F& f, C&) { return f.GetAllSessionInfo(); }), true,
                         admin));
    // CreateServerClass is the only entry published with MarcarFechamento off, so its calls never
    // set the close mark.
    m.push_back(Publicar("CreateServerClass", {{"ServerClass", Texto}},
                         texto([](F& f, C& c) { return f.CreateServerClass(c.Text(0)); }), false));
    m.push_back(Publicar("DropServerClass", {{"ServerClass", Texto}},
                         texto([](F& f, C& c) { return f.DropServerClass(c.Text(0)); }), true, admin));
    m.push_back(Publicar(
        "AdminCommand",
        {{"command", Texto}, {"param1", Texto}, {"param2", Texto}, {"param3", Texto}, {"param4", Texto}},
        texto(
            [](F& f, C& c) { return f.AdminCommand(c.Text(0), c.Text(1), c.Text(2), c.Text(3), c.Text(4)); }),
        true, admin));
    m.push_back(Publicar("StopServer", {}, texto([](F& f, C&) { return f.StopServer(); }), true, admin));
    m.push_back(Publicar("PauseServer", {}, texto([](F& f, C&) { return f.PauseServer(); }), true, admin));
    m.push_back(
        Publicar("RestartServer", {}, texto([](F& f, C&) { return f.RestartServer(); }), true, admin));
    m.push_back(
        Publicar("CloseSessions", {}, texto([](F& f, C&) { return f.CloseSessions(); }), true, admin));
    m.push_back(Publicar("SaveWebLog", {{"bool", Texto}},
                         texto([](F& f, C& c) { return f.SaveWebLog(c.Text(0)); }), true, admin));
    m.push_back(Publicar("SendWebLog", {{"sdate", Texto}},
                         texto([](F& f, C& c) { return f.SendWebLog(c.Text(0)); }), true, admin));
    m.push_back(Publicar("GetLog", {{"sdate", Texto}}, texto([](F& f, C& c) { return f.GetLog(c.Text(0)); }),
                         true, admin));
    m.push_back(Publicar("ExtendLog", {{"bool", Texto}},
                         texto([](F& f, C& c) { return f.ExtendLog(c.Text(0)); }), true, admin));
    m.push_back(Publicar("LogThreshold", {{"num", Texto}},
                         texto([](F& f, C& c) { return f.LogThreshold(c.Text(0)); }), true, admin));
    m.push_back(Publicar("Timeout", {{"num", Texto}}, texto([](F& f, C& c) { return f.Timeout(c.Text(0)); }),
                         true, admin));
    m.push_back(Publicar("Retry", {{"num", Texto}}, texto([](F& f, C& c) { return f.Retry(c.Text(0)); }),
                         true, admin));
    // ExecSQL and ExecSQLURL reply with the JSON result envelope instead of plain text.
    m.push_back(Publicar(
        "ExecSQL", {{"params", Json}},
        [](F& f, C& c) { return ResultadoJSON(f.ExecSQL(ParametroJSON(c, 0))); }, true, admin));
    m.push_back(Publicar(
        "ExecSQLURL", {{"database", Texto}, {"table", Texto}, {"p1", Texto}, {"p2", Texto}},
        [](F& f, C& c) { return ResultadoJSON(f.ExecSQLURL(c.Text(0), c.Text(1), c.Text(2), c.Text(3))); },
        true, admin));
    m.push_back(Publicar("GetConfig", {}, texto([](F& f, C&) { return f.GetConfig(); }), true, admin));
    return m;
}

http::ClassDef TFacadePadrao::DefinicaoClasse(IVisaoServidor& Servidor) {
    http::ClassDef classe;
    classe.name = NomeFacadePadrao;
    // The factory captures Servidor by reference, so the server view must outlive the class
    // definition and every instance made from it.
    classe.factory = [&Servidor] { return std::make_unique<TFacadePadrao>(Servidor, NomeFacadePadrao); };
    // Passing true attaches the administrator roles to the administrative entries of the standard
    // class.
    classe.methods = MetodosPublicados(true);
    return classe;
}

}  // namespace vorn
