#include "server/unPadraoServerMethods.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>
#include <utility>

#include "cloud/unDMRest.h"
#include "connections/unDMConexao.h"
#include "core/FormatosBR.h"
#include "core/unArquivos.h"
#include "core/unConfig.h"
#include "core/unCriptoCifra.h"
#include "core/unFronteira.h"
#include "core/unWindowsUtils.h"
#include "platform/db/Dialect.h"
#include "platform/db/FreeSql.h"
#include "platform/http/RequestBudget.h"
#include "platform/http/RestUrl.h"
#include "platform/sys/DataHora.h"
#include "platform/sys/Encoding.h"

namespace vorn {

namespace {

constexpr const char* CRLF = "\r\n";
constexpr const char* MsgSomenteAdministrador = "Use of administrator functions are not permitted.";

// Characters `inicio` (from 1) to `inicio + quantos - 1`, as far as the text goes.
std::string Copiar(const std::string& texto, std::size_t inicio, std::size_t quantos) {
    if (inicio == 0 || inicio > texto.size()) return {};
    return texto.substr(inicio - 1, quantos);
}

std::string Juntar(const std::vector<std::string>& partes, std::string_view separador) {
    std::string texto;
    for (std::size_t i = 0; i < partes.size(); ++i) {
        if (i > 0) texto += separador;
        texto += partes[i];
    }
    return texto;
}

long long SegundosDesde(std::chrono::system_clock::time_point inicio) {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now() - inicio)
        .count();
}

std::string TextoCI(const TJSONValor& objeto, std::string_view chave) {
    return JSONValorTexto(JSONGetValorCI(objeto, chave));
}

// "ddmmyy" of a day.
std::string DiaCurto(TDateTime data) {
    const auto partes = DecodificarDataHora(data);
    return fmt::format("{:02}{:02}{:02}", partes.Dia, partes.Mes, partes.Ano % 100);
}

// The client-app log folder of an api, relative to the data root.
std::string PastaLogApi(const std::string& api) {
    if (!NomeArquivoSeguro("@" + api)) throw std::runtime_error("Nome de api inválido: " + api);
    return RetornaNomeAplicacao() + "/@" + api + "/Logs/";
}

std::string NomeLogApi(std::string nome, const std::string& device) {
    if (!device.empty()) nome += "_" + device;
    nome += ".log";
    if (!NomeArquivoSeguro(nome)) throw std::runtime_error("Nome de arquivo inválido: " + nome);
    return nome;
}

// A table name of ExecSQLURL: identifiers joined by dots (table, schema.table, db.schema.table).
bool NomeTabelaValido(const std::string& nome) {
    std::size_t inicio = 0;
    int partes = 0;
    while (true) {
        const auto ponto = nome.find('.', inicio);
        const auto parte = std::string_view(nome).substr(
            inicio, ponto == std::string::npos ? std::string::npos : ponto - inicio);
        if (!db::isPlainIdentifier(parte) || ++partes > 3) return false;
        if (ponto == std::string::npos) return true;
        inicio = ponto + 1;
    }
}

// A row count of ExecSQLURL: digits only (an optional "+"), up to 9 of them.
std::optional<int> ContagemLinhas(const std::string& texto) {
    std::string_view t = texto;
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty() || t.size() > 9 ||
        !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return std::stoi(std::string(t));
}

// A JSON result in the result envelope, with its pairs in their order.
http::MethodResult ResultadoJSON(const TJSONValor& valor) {
    TJSONValor envelope = TJSONValor::object();
    envelope["result"] = TJSONValor::array({valor});
    return http::MethodResult::Raw(200, http::DumpJson(envelope));
}

TValoresExternosConfig ValoresExternosConfig() {
    TValoresExternosConfig externos;
    const TConfigRest rest = ModuloREST()->LerConfigRest();
    externos.Timeout = rest.Timeout;
    externos.Retry = rest.Retry;
    const TImp impressao = LerConfig()->Imp;
    externos.PathPDF = impressao.PathPDF.value_or("");
    externos.PathImp = impressao.PathImp.value_or("");
    externos.ImpressoraPadrao = impressao.ImpressoraPadrao.value_or("");
    return externos;
}

}  // namespace

// Attaches the call to the instance while a published operation runs, and sets the close mark
// at its end.
class TFacadePadrao::EscopoChamada {
  public:
    EscopoChamada(TFacadePadrao& facade, http::Call& chamada, bool marcarFechamento)
        : facade_(facade), chamadaAnterior_(facade.chamada_), marcar_(marcarFechamento) {
        facade_.chamada_ = &chamada;
    }
    ~EscopoChamada() {
        if (marcar_) facade_.MarkClose();
        facade_.chamada_ = chamadaAnterior_;
    }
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
        SessaoAtual().SetData("@command", Comando);
        return MsgComandoCarregado;
    } catch (const std::exception& e) {
        return e.what();
    }
}

bool TFacadePadrao::IsDuplicateSession() {
    try {
        return SessaoDuplicada(servidor_.SessoesAbertas(), SessaoAtual());
    } catch (...) {
    }
    return false;
}

std::string TFacadePadrao::GetQueryParam(const std::string& Nome) {
    try {
        std::string valor;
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
        if (servidor_.FechaSessaoAposChamada() &&
            (!servidor_.FechaSomenteSessaoDuplicada() || IsDuplicateSession())) {
            SessaoAtual().SetData("@close", "true");
        }
    } catch (...) {
        // Never fails the call.
    }
}

// ---------------------------------------------------------------------------------------------
// Echo and information

std::string TFacadePadrao::EchoString(const std::string& Value) {
    return Value;
}

std::string TFacadePadrao::EchoJSON(const TJSONValor& ja) {
    try {
        if (!ja.is_array()) throw std::runtime_error("O parâmetro não é um array JSON.");
        std::string texto;
        for (std::size_t i = 0; i < ja.size(); ++i) {
            if (i % 4096 == 4095) http::CheckRequestBudget();  // a long echo keeps to the request's time
            const auto& elemento = ja[i];
            if (!elemento.is_object()) throw std::runtime_error("Elemento do array não é um objeto JSON.");
            if (i > 0) texto += CRLF;
            std::vector<std::string> pares;
            for (const auto& par : elemento.items())
                pares.push_back(par.key() + " : " + JSONTextoProprio(par.value()));
            texto += Juntar(pares, " , ") + ";";
        }
        return texto;
    } catch (const http::RequestError&) {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    }
}

std::string TFacadePadrao::SessaoResumo() {
    const http::Session& sessao = SessaoAtual();
    const auto dado = [&](const char* chave) { return sessao.Data(chave).value_or(""); };
    return "AppName: " + dado("RemoteAppName") + CRLF + "Protocol: " + dado("CommunicationProtocol") +
           " - IpAddress: " + dado("RemoteIP") + CRLF + "ServerStarttime: " + dado("ServerStarttime") + CRLF +
           "SessionStarttime: " + FormatarDataHoraBR(sessao.Created()) + CRLF +
           "SessionDuration: " + std::to_string(SegundosDesde(sessao.Created())) + " seconds" + CRLF +
           "SessionID: " + std::to_string(sessao.Number()) + " - SessionName: " + sessao.Id();
}

std::string TFacadePadrao::GetSessionInfo(const std::string& info) {
    try {
        if (!info.empty()) return SessaoAtual().Data(info).value_or("");
        return SessaoResumo();
    } catch (const std::exception& e) {
        return e.what();
    }
}

std::string TFacadePadrao::GetRoles() {
    try {
        std::string texto;
        for (const auto& papel : SessaoAtual().Roles()) texto += papel + CRLF;
        return texto;
    } catch (const std::exception& e) {
        return e.what();
    }
}

std::string TFacadePadrao::GetServerVersion() {
    return std::to_string(LerConfig()->Config.VerApp);
}

std::string TFacadePadrao::GetServerTime() {
    return FormatarDataHoraBR(Agora());
}

std::string TFacadePadrao::SaveLogApi(const TJSONValor& jo) {
    return SalvarLogApi(jo);
}

std::string TFacadePadrao::LoadLogApi(const TJSONValor& jo) {
    return CarregarLogApi(jo);
}

std::string TFacadePadrao::GetServerClasses() {
    if (!ClassePropria()) return {};
    try {
        if (!EhAdministrador(SessaoAtual())) throw std::runtime_error(MsgSomenteAdministrador);
        return Juntar(servidor_.ClassesRegistradas(), ", ");
    } catch (const std::exception& e) {
        return e.what();
    }
}

std::string TFacadePadrao::GetServerMethods(const std::string& ServerClass) {
    if (!ServerClass.empty() && !ClassePropria()) return {};
    try {
        if (!EhAdministrador(SessaoAtual())) throw std::runtime_error(MsgSomenteAdministrador);
        const std::string classe = ServerClass.empty() ? nomeClasse_ : ServerClass;
        const auto metodos = servidor_.MetodosDaClasse(classe);
        if (!metodos) throw std::runtime_error("Server class " + classe + " not found");
        return Juntar(*metodos, ", ");
    } catch (const std::exception& e) {
        return e.what();
    }
}

std::string TFacadePadrao::GetAllSessionInfo() {
    if (!ClassePropria()) return {};
    try {
        if (!EhAdministrador(SessaoAtual())) throw std::runtime_error(MsgSomenteAdministrador);
        const auto sessoes = servidor_.SessoesAbertas().List();
        std::string texto = "Total Opened Sessions: " + std::to_string(sessoes.size()) + CRLF;
        for (const auto& sessao : sessoes) {
            const auto dado = [&](const char* chave) {
                const auto it = sessao.data.find(chave);
                return it == sessao.data.end() ? std::string() : it->second;
            };
            // The session name is what a client replays to use the session: the listing names the
            // session by its number only, so nobody can take over another session from it.
            const std::string numero = std::to_string(sessao.number);
            texto += "SessionID: " + numero + " | SessionName: " + numero +
                     " | IpAddress: " + dado("RemoteIP") + " | AppName: " + dado("RemoteAppName") +
                     " | SessionDuration: " + std::to_string(SegundosDesde(sessao.created)) + " seconds; " +
                     CRLF;
        }
        return texto;
    } catch (const std::exception& e) {
        return e.what();
    }
}

std::string TFacadePadrao::CreateServerClass(const std::string& /*ServerClass*/) {
    return {};
}

// ---------------------------------------------------------------------------------------------
// Administrative operations (queued for the server timer)

std::string TFacadePadrao::DropServerClass(const std::string& ServerClass) {
    return ClassePropria() ? QueueCommand("DROPCLASS_" + ServerClass) : std::string();
}

std::string TFacadePadrao::AdminCommand(const std::string& command, const std::string& param1,
                                        const std::string& param2, const std::string& param3,
                                        const std::string& param4) {
    if (!ClassePropria()) return {};
    std::string comando = command;
    for (const std::string* parametro : {&param1, &param2, &param3, &param4}) {
        if (!parametro->empty()) comando += "_" + *parametro;
    }
    return QueueCommand(comando);
}

std::string TFacadePadrao::StopServer() {
    return ClassePropria() ? QueueCommand("STOP") : std::string();
}
std::string TFacadePadrao::PauseServer() {
    return ClassePropria() ? QueueCommand("PAUSE") : std::string();
}
std::string TFacadePadrao::RestartServer() {
    return ClassePropria() ? QueueCommand("RESTART") : std::string();
}
std::string TFacadePadrao::CloseSessions() {
    return ClassePropria() ? QueueCommand("CLOSEALL") : std::string();
}

std::string TFacadePadrao::SaveWebLog(const std::string& Bool) {
    return ClassePropria() ? QueueCommand("SAVELOG_" + Bool) : std::string();
}

std::string TFacadePadrao::SendWebLog(const std::string& sdate) {
    if (!ClassePropria()) return {};
    return QueueCommand("SENDLOG_" + Copiar(sdate, 1, 2) + "/" + Copiar(sdate, 3, 2) + "/" +
                        Copiar(sdate, 5, 2));
}

std::string TFacadePadrao::GetLog(const std::string& sdate) {
    if (!ClassePropria()) return {};
    const std::string data = Copiar(sdate, 1, 2) + "/" + Copiar(sdate, 3, 2) + "/" + Copiar(sdate, 5, 2);
    return LerLogData(LerDataCurtaBR(data, Agora()));
}

std::string TFacadePadrao::ExtendLog(const std::string& Bool) {
    return ClassePropria() ? QueueCommand("EXTENDLOG_" + Bool) : std::string();
}

std::string TFacadePadrao::LogThreshold(const std::string& num) {
    return ClassePropria() ? QueueCommand("LOGTHRESHOLD_" + num) : std::string();
}

std::string TFacadePadrao::Timeout(const std::string& num) {
    return ClassePropria() ? QueueCommand("TIMEOUT_" + num) : std::string();
}

std::string TFacadePadrao::Retry(const std::string& num) {
    return ClassePropria() ? QueueCommand("RETRY_" + num) : std::string();
}

std::string TFacadePadrao::GetConfig() {
    if (!ClassePropria()) return {};
    TValoresExternosConfig externos = ValoresExternosConfig();
    servidor_.PreencherValoresExternos(externos);
    return MontarTextoConfiguracao(externos);
}

// ---------------------------------------------------------------------------------------------
// SQL on the auxiliary connection

TJSONValor TFacadePadrao::ExecutarSQLAuxiliar(const std::function<bool()>& Conectar, const std::string& Sql,
                                              bool ComRetorno, bool ComNulos) {
    const auto conexao = LerConexao();
    if (!conexao) throw std::runtime_error("Módulo de conexão não iniciado.");
    const auto trava = conexao->BloquearConexaoAux();
    if (!Conectar()) return TJSONValor::array();
    // The administrator's SQL stays inside the connection's database (SQLite: no ATTACH, VACUUM
    // INTO or extensions).
    const db::FreeSqlScope livre;
    if (ComRetorno) return conexao->GerarJSONTable(Sql, ComNulos, conexao->FDConexaoAux);
    conexao->ExecutaComandoSQL(Sql, conexao->FDConexaoAux);
    return TJSONValor::array();
}

TJSONValor TFacadePadrao::ExecSQL(const TJSONValor& params) {
    if (!ClassePropria()) return TJSONValor::array();
    if (!params.is_object()) throw std::runtime_error("Parâmetros de ExecSQL devem ser um objeto JSON.");
    const auto obrigatorio = [&](const char* chave) {
        const auto it = params.find(chave);
        if (it == params.end()) throw std::runtime_error(std::string("Parâmetro não informado: ") + chave);
        return JSONValorTexto(*it);
    };
    const auto opcional = [&](const char* chave) -> std::optional<std::string> {
        const auto it = params.find(chave);
        if (it == params.end()) return std::nullopt;
        return JSONValorTexto(*it);
    };
    const std::string instancia = obrigatorio("instance");
    const std::string banco = obrigatorio("database");
    const std::string usuario = obrigatorio("username");
    const std::string senha = obrigatorio("password");
    const std::string sql = obrigatorio("sql");
    const std::string driver = opcional("driver").value_or("MSSQL");
    const bool comNulos = sys::ToLowerUtf8(opcional("addnull").value_or("")) != "false";
    const bool comRetorno = sys::ToLowerUtf8(opcional("return").value_or("")) != "false";

    const auto conexao = LerConexao();
    return ExecutarSQLAuxiliar(
        [&] {
            return conexao &&
                   conexao->ConectaBanco(instancia, banco, usuario, senha, driver, conexao->FDConexaoAux);
        },
        sql, comRetorno, comNulos);
}

TJSONValor TFacadePadrao::ExecSQLURL(const std::string& database, const std::string& table,
                                     const std::string& p1, const std::string& p2) {
    if (!ClassePropria()) return TJSONValor::array();
    std::string sql;
    bool comRetorno = true;
    if (sys::ToUpperAscii(table) != "FREE") {
        if (!NomeTabelaValido(table)) throw std::runtime_error("Nome de tabela inválido: " + table);
        std::optional<int> linhas;
        std::string resto = p2;
        if (p1.empty()) {
            linhas = 1000;
        } else if ((linhas = ContagemLinhas(p1))) {
        } else {
            resto = p1;
        }
        // The row limit is rendered for the connection's engine (TOP on SQL Server, LIMIT on SQLite).
        const std::string topo = linhas ? fmt::format(" {{TOP {}}}", *linhas) : std::string();
        const std::string limite = linhas ? fmt::format(" {{LIMIT {}}}", *linhas) : std::string();
        sql = "select " + topo + " * from " + table + " " + resto + limite;
    } else {
        sql = p1;
        comRetorno = sql.find("UPDATE ") == std::string::npos && sql.find("INSERT ") == std::string::npos &&
                     sql.find("DELETE ") == std::string::npos;
    }
    const auto conexao = LerConexao();
    const auto configuracao = LerConfig();
    return ExecutarSQLAuxiliar(
        [&] {
            if (!conexao) return false;
            if (database == "0") return conexao->ConectaBancoMatriz(conexao->FDConexaoAux);
            return conexao->ConectaBanco(configuracao->Config.Instancia, database, configuracao->UsuarioBanco,
                                         configuracao->SenhaBanco, conexao->DriverBanco(),
                                         conexao->FDConexaoAux);
        },
        sql, comRetorno, true);
}

// ---------------------------------------------------------------------------------------------
// Client-app logs

std::string SalvarLogApi(const TJSONValor& jo) {
    const std::string api = TextoCI(jo, "api");
    const std::string msg = TextoCI(jo, "msg");
    const std::string device = TextoCI(jo, "device");
    const std::string filename = TextoCI(jo, "filename");
    const std::string pasta = PastaLogApi(api);
    const std::string nome =
        NomeLogApi(filename.empty() ? DiaCurto(DataHoraDe(AgoraLog())) : filename, device);
    GravarLogArquivo(nome, msg, pasta);
    return kGravado;
}

std::string CarregarLogApi(const TJSONValor& jo) {
    const std::string api = TextoCI(jo, "api");
    const std::string date = TextoCI(jo, "date");
    const std::string device = TextoCI(jo, "device");
    const std::string filename = TextoCI(jo, "filename");
    const std::string format = TextoCI(jo, "format");
    const std::string mes = Copiar(date, 7, 4) + Copiar(date, 4, 2);
    const std::string base = filename.empty() ? DiaCurto(LerDataCurtaBR(date, Agora())) : filename;
    const std::string pasta = PastaLogApi(api);
    const std::string nome = NomeLogApi(base, device);
    // A month that is not "yyyymm" names no log folder.
    if (mes.size() != 6 ||
        !std::all_of(mes.begin(), mes.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        throw std::runtime_error("Arquivo .log não encontrado.");
    }
    const std::string texto = LerArquivoLog(nome, pasta + mes + "/");
    if (sys::ToLowerUtf8(format) == "base64") return CodificarBase64(texto, true);
    return texto;
}

// ---------------------------------------------------------------------------------------------
// Operation tables

TJSONValor TFacadePadrao::ParametroJSON(const http::Call& Chamada, std::size_t Indice) {
    // The transport reads JSON parameters keeping the pair order and the first pair of a name.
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
        auto& facade = dynamic_cast<TFacadePadrao&>(objeto);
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
    const std::optional<std::vector<std::string>> admin =
        ClassePropria ? std::optional<std::vector<std::string>>(PapeisAdministrador()) : std::nullopt;

    // An operation with a text result.
    const auto texto = [](auto funcao) -> Manipulador {
        return [funcao](F& f, C& c) { return MethodResult::Text(funcao(f, c)); };
    };

    std::vector<http::MethodDef> m;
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
    classe.factory = [&Servidor] { return std::make_unique<TFacadePadrao>(Servidor, NomeFacadePadrao); };
    classe.methods = MetodosPublicados(true);
    return classe;
}

}  // namespace vorn
