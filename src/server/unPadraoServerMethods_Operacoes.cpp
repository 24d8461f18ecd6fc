// The operations of the standard class: echo and information for every class, the administrative
// operations (queued for the server timer) and the server's logs, the configuration text, and the
// client-app logs.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "cloud/unDMRest.h"
#include "core/FormatosBR.h"
#include "core/unArquivos.h"
#include "core/unConfig.h"
#include "core/unCriptoCifra.h"
#include "core/unFronteira.h"
#include "core/unWindowsUtils.h"
#include "platform/http/RequestBudget.h"
#include "platform/sys/DataHora.h"
#include "platform/sys/Encoding.h"
#include "server/unPadraoServerMethods.h"

namespace vorn {

namespace {

// Separates the lines of the multi-line text replies.
constexpr const char* CRLF = "\r\n";
constexpr const char* MsgSomenteAdministrador = "Use of administrator functions are not permitted.";

// Characters `inicio` (from 1) to `inicio + quantos - 1`, as far as the text goes.
std::string Copiar(const std::string& texto, std::size_t inicio, std::size_t quantos) {
    // Positions are 1-based. A start of 0 or past the end gives "", and substr cuts the count at
    // the text's end. For example, Copiar("010224", 5, 2) gives "24", and Copiar("0102", 5, 2)
    // gives "".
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

// Whole seconds, truncated toward zero. The result is negative if the clock is behind the start.
long long SegundosDesde(std::chrono::system_clock::time_point inicio) {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now() - inicio)
        .count();
}

// The key is looked up ignoring case, through JSONGetValorCI.
std::string TextoCI(const TJSONValor& objeto, std::string_view chave) {
    return JSONValorTexto(JSONGetValorCI(objeto, chave));
}

// "ddmmyy" of a day.
std::string DiaCurto(TDateTime data) {
    const auto partes = DecodificarDataHora(data);
    // Only two year digits are kept. For example, 5 March 2024 gives "050324".
    return fmt::format("{:02}{:02}{:02}", partes.Dia, partes.Mes, partes.Ano % 100);
}

// The client-app log folder of an api, relative to the data root.
std::string PastaLogApi(const std::string& api) {
    // The folder name "@"+api is validated before any path is built. A rejected name throws, so
    // the log operations fail instead of returning a text.
    if (!NomeArquivoSeguro("@" + api)) throw std::runtime_error("Nome de api inválido: " + api);
    return RetornaNomeAplicacao() + "/@" + api + "/Logs/";
}

std::string NomeLogApi(std::string nome, const std::string& device) {
    // The check covers the whole name after the device and extension are added. For example,
    // "050324" with device "pos1" gives "050324_pos1.log".
    if (!device.empty()) nome += "_" + device;
    nome += ".log";
    if (!NomeArquivoSeguro(nome)) throw std::runtime_error("Nome de arquivo inválido: " + nome);
    return nome;
}

TValoresExternosConfig ValoresExternosConfig() {
    TValoresExternosConfig externos;
    const TConfigRest rest = ModuloREST()->LerConfigRest();
    externos.Timeout = rest.Timeout;
    externos.Retry = rest.Retry;
    const TImp impressao = LerConfig()->Imp;
    // Unset print paths or printer become empty strings rather than being left out.
    externos.PathPDF = impressao.PathPDF.value_or("");
    externos.PathImp = impressao.PathImp.value_or("");
    externos.ImpressoraPadrao = impressao.ImpressoraPadrao.value_or("");
    return externos;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Echo and information

std::string TFacadePadrao::EchoString(const std::string& Value) {
    return Value;
}

std::string TFacadePadrao::EchoJSON(const TJSONValor& ja) {
    try {
        // Input errors are returned as the reply text, not thrown.
        if (!ja.is_array()) throw std::runtime_error("O parâmetro não é um array JSON.");
        std::string texto;
        for (std::size_t i = 0; i < ja.size(); ++i) {
            // The request budget is checked at elements 4095, 8191 and so on. The RequestError it
            // may raise is rethrown below, so running out ends the call instead of becoming reply
            // text.
            if (i % 4096 == 4095) http::CheckRequestBudget();  // a long echo keeps to the request's time
            const auto& elemento = ja[i];
            if (!elemento.is_object()) throw std::runtime_error("Elemento do array não é um objeto JSON.");
            if (i > 0) texto += CRLF;
            std::vector<std::string> pares;
            // Each object becomes "key : value" pairs joined by " , " and ended by ";", and
            // objects are separated by CRLF. For example, [{"a":…,"b":…}] gives "a : … , b : …;".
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
    // A missing session entry shows as an empty field.
    const auto dado = [&](const char* chave) { return sessao.Data(chave).value_or(""); };
    return "AppName: " + dado("RemoteAppName") + CRLF + "Protocol: " + dado("CommunicationProtocol") +
           " - IpAddress: " + dado("RemoteIP") + CRLF + "ServerStarttime: " + dado("ServerStarttime") + CRLF +
           "SessionStarttime: " + FormatarDataHoraBR(sessao.Created()) + CRLF +
           "SessionDuration: " + std::to_string(SegundosDesde(sessao.Created())) + " seconds" + CRLF +
           "SessionID: " + std::to_string(sessao.Number()) + " - SessionName: " + sessao.Id();
}

std::string TFacadePadrao::GetSessionInfo(const std::string& info) {
    try {
        // A non-empty name returns just that session entry, or "" if it is absent. An empty name
        // returns the whole summary.
        if (!info.empty()) return SessaoAtual().Data(info).value_or("");
        return SessaoResumo();
    } catch (const std::exception& e) {
        return e.what();
    }
}

std::string TFacadePadrao::GetRoles() {
    try {
        std::string texto;
        // Every role, the last one included, is followed by CRLF.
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
    // Derived classes get an empty reply. For the standard class, a non-administrator gets the
    // refusal message as the reply.
    if (!ClassePropria()) return {};
    try {
        if (!EhAdministrador(SessaoAtual())) throw std::runtime_error(MsgSomenteAdministrador);
        return Juntar(servidor_.ClassesRegistradas(), ", ");
    } catch (const std::exception& e) {
        return e.what();
    }
}

std::string TFacadePadrao::GetServerMethods(const std::string& ServerClass) {
    // An empty ServerClass is accepted for derived classes too and lists the caller's own class.
    // For example, class "X" with "" lists X's methods, while "Y" gives "".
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
        // The count line comes first, even when the list is empty.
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
    // The reply is always empty.
    return {};
}

// ---------------------------------------------------------------------------------------------
// Administrative operations (queued for the server timer)

std::string TFacadePadrao::DropServerClass(const std::string& ServerClass) {
    // The command text is "DROPCLASS_" followed by the class name, as given.
    return ClassePropria() ? QueueCommand("DROPCLASS_" + ServerClass) : std::string();
}

std::string TFacadePadrao::AdminCommand(const std::string& command, const std::string& param1,
                                        const std::string& param2, const std::string& param3,
                                        const std::string& param4) {
    if (!ClassePropria()) return {};
    std::string comando = command;
    // Empty parameters are skipped, so positions collapse. Command "A" with param1 "" and param2
    // "b" queues "A_b", the same as param1 "b" alone.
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
    // "050324" queues "SENDLOG_05/03/24". A short text leaves parts empty, so "0503" queues
    // "SENDLOG_05/03/".
    return QueueCommand("SENDLOG_" + Copiar(sdate, 1, 2) + "/" + Copiar(sdate, 3, 2) + "/" +
                        Copiar(sdate, 5, 2));
}

std::string TFacadePadrao::GetLog(const std::string& sdate) {
    if (!ClassePropria()) return {};
    // Unlike the other log operations, GetLog is not queued. The ddmmyy text is rebuilt as
    // dd/mm/yy, parsed with LerDataCurtaBR together with Agora(), and the log read for that date
    // is returned directly.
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
    // The REST and print settings are gathered first, and the server view then fills in its own
    // values before the text is built.
    TValoresExternosConfig externos = ValoresExternosConfig();
    servidor_.PreencherValoresExternos(externos);
    return MontarTextoConfiguracao(externos);
}

// ---------------------------------------------------------------------------------------------
// Client-app logs

std::string SalvarLogApi(const TJSONValor& jo) {
    // Missing keys read as empty strings.
    const std::string api = TextoCI(jo, "api");
    const std::string msg = TextoCI(jo, "msg");
    const std::string device = TextoCI(jo, "device");
    const std::string filename = TextoCI(jo, "filename");
    const std::string pasta = PastaLogApi(api);
    // Without a filename, the name is the current ddmmyy from AgoraLog, such as "050324".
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
    // The date is read as "dd/mm/yyyy". Characters 7–10 give the year and 4–5 the month, so
    // "05/03/2024" gives the subfolder "202403".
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
    // The format is compared in lower case, so "Base64" and "BASE64" also produce the encoded
    // text.
    if (sys::ToLowerUtf8(format) == "base64") return CodificarBase64(texto, true);
    return texto;
}

}  // namespace vorn
