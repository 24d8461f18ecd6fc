// The standard server class TFacadePadrao: echo and information operations for every class,
// administrative operations that act only on TFacadePadrao itself, the client-app logs and SQL
// for administrators; and the helpers every server class uses (the close mark, query parameters,
// the command hand-over). The session rules it shares with the container are in RegrasSessao.h.
//
// Derived server classes derive from TFacadePadrao, give their class name to its constructor,
// take the inherited operations from MetodosPublicados(false) and publish their own through
// Publicar<T>, so that each call ends with the close mark.
//
// Files: unPadraoServerMethods.cpp (the call scope, the helpers, the operation table),
// unPadraoServerMethods_Operacoes.cpp (echo, information, administrative operations, logs) and
// unPadraoServerMethods_SQL.cpp (ExecSQL, ExecSQLURL).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/unJSONUtils.h"
#include "platform/http/ServerClass.h"
#include "platform/http/Session.h"
#include "server/RegrasSessao.h"
#include "server/VisaoServidor.h"

namespace vorn {

inline constexpr const char* MsgComandoCarregado = "Command loaded with success.";

class TFacadePadrao : public http::ServerObject {
  public:
    TFacadePadrao(IVisaoServidor& Servidor, std::string NomeClasse);
    ~TFacadePadrao() override = default;

    const std::string& NomeClasse() const { return nomeClasse_; }
    // True when the instance serves the standard class itself (its administrative operations act).
    bool ClassePropria() const { return nomeClasse_ == NomeFacadePadrao; }

    // ---- Published operations (run inside a call)
    std::string EchoString(const std::string& Value);
    std::string EchoJSON(const TJSONValor& ja);
    std::string GetSessionInfo(const std::string& info);
    std::string GetRoles();
    std::string GetServerVersion();
    std::string GetServerTime();
    std::string SaveLogApi(const TJSONValor& jo);
    std::string LoadLogApi(const TJSONValor& jo);
    std::string GetServerClasses();
    std::string GetServerMethods(const std::string& ServerClass);
    std::string GetAllSessionInfo();
    std::string CreateServerClass(const std::string& ServerClass);
    std::string DropServerClass(const std::string& ServerClass);
    std::string AdminCommand(const std::string& command, const std::string& param1, const std::string& param2,
                             const std::string& param3, const std::string& param4);
    std::string StopServer();
    std::string PauseServer();
    std::string RestartServer();
    std::string CloseSessions();
    std::string SaveWebLog(const std::string& Bool);
    std::string SendWebLog(const std::string& sdate);
    std::string GetLog(const std::string& sdate);
    std::string ExtendLog(const std::string& Bool);
    std::string LogThreshold(const std::string& num);
    std::string Timeout(const std::string& num);
    std::string Retry(const std::string& num);
    TJSONValor ExecSQL(const TJSONValor& params);
    TJSONValor ExecSQLURL(const std::string& database, const std::string& table, const std::string& p1,
                          const std::string& p2);
    std::string GetConfig();

    // ---- Helpers of every server class (inside a call)
    // Leaves a command in the session; the trace moves it to the container's queue.
    std::string QueueCommand(const std::string& Comando);
    // Another open session has the same client address and application.
    bool IsDuplicateSession();
    // The value of the last query parameter of that name (name compared ignoring case).
    std::string GetQueryParam(const std::string& Nome);
    // Marks the session for closing after the call (by the container's switches); never fails.
    void MarkClose();

    // A JSON parameter of a call with its pairs in the order they were sent.
    static TJSONValor ParametroJSON(const http::Call& Chamada, std::size_t Indice);

    // ---- Operation tables
    using Manipulador = std::function<http::MethodResult(TFacadePadrao&, http::Call&)>;

    // A published operation: the call is attached to the instance while the handler runs, and
    // the close mark is set at its end (also when it fails) unless `MarcarFechamento` is off.
    static http::MethodDef Publicar(std::string Nome, std::vector<http::ParamDef> Parametros,
                                    Manipulador Funcao, bool MarcarFechamento = true,
                                    std::optional<std::vector<std::string>> Papeis = std::nullopt);
    template <class T>
    static http::MethodDef Publicar(std::string Nome, std::vector<http::ParamDef> Parametros,
                                    std::function<http::MethodResult(T&, http::Call&)> Funcao,
                                    bool MarcarFechamento = true,
                                    std::optional<std::vector<std::string>> Papeis = std::nullopt) {
        return Publicar(
            std::move(Nome), std::move(Parametros),
            [f = std::move(Funcao)](TFacadePadrao& o, http::Call& c) { return f(dynamic_cast<T&>(o), c); },
            MarcarFechamento, std::move(Papeis));
    }

    // The operations of TFacadePadrao. For the class itself (`ClassePropria`) the administrative
    // operations admit administrators only; derived classes inherit them without that list (they
    // answer them with an empty reply anyway).
    static std::vector<http::MethodDef> MetodosPublicados(bool ClassePropria);

    // The class definition of TFacadePadrao for the container.
    static http::ClassDef DefinicaoClasse(IVisaoServidor& Servidor);

  protected:
    IVisaoServidor& Servidor() const { return servidor_; }
    // The call being served; raises std::logic_error outside a call.
    http::Call& ChamadaAtual() const;
    http::Session& SessaoAtual() const;

  private:
    class EscopoChamada;

    std::string SessaoResumo();
    TJSONValor ExecutarSQLAuxiliar(const std::function<bool()>& Conectar, const std::string& Sql,
                                   bool ComRetorno, bool ComNulos);

    IVisaoServidor& servidor_;
    const std::string nomeClasse_;
    http::Call* chamada_ = nullptr;  // set by EscopoChamada for the duration of a call
};

// The client-app logs of SaveLogApi and LoadLogApi (folder {exe}/@{api}/Logs/ under the data root).
std::string SalvarLogApi(const TJSONValor& jo);
std::string CarregarLogApi(const TJSONValor& jo);

}  // namespace vorn
