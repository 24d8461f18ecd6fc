/*
 * Reads the server's configuration and its user credentials from the cloud's configuration
 * functions, and applies the option sections carried in the server and client option texts.
 * LerConfiguracaoNuvem and LerUsuariosNuvem both go through ChamarNuvem, which calls the address
 * in the REST settings and keeps the outcome and the address's origin, so every failure message
 * can name both. The option helpers read a named section from the server text and then from the
 * client text, so a client value overwrites the server's for the same key. ValorOpcao is the
 * shared key lookup.
 */
#include "server/ConfiguracaoNuvem.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "cloud/unCloudContrato.h"
#include "cloud/unPadraoRest.h"
#include "core/unArquivos.h"
#include "core/unConfig.h"
#include "core/unCriptoCifra.h"

namespace vorn {

namespace {

// A value of an entry of the cloud's answer as text ("" when missing or the entry is no object).
std::string TextoDaEntrada(const TJSONValor& entrada, const char* chave) {
    return JSONValorTexto(entrada.is_object() ? ValorOpcao(entrada, chave) : nullptr);
}

// ... as an integer (0 when missing or no integer).
int InteiroDaEntrada(const TJSONValor& entrada, const char* chave) {
    return JSONValorInteiro(entrada.is_object() ? ValorOpcao(entrada, chave) : nullptr);
}

// One call of the cloud's configuration, with what happened to it and where its address comes from.
struct TChamadaNuvem {
    TJSONValor Resposta;
    TDesfechoRest Desfecho;
    std::string Origem;  // the key that sets the address, for the failure's line
};

// Where the address of the cloud functions comes from: the ini key, or the built-in address,
// which is the demo stand-in's (a store must set the key).
std::string OrigemEnderecoNuvem(const std::string& endereco) {
    // The ini path is read from the current configuration on every call.
    const std::string ini = CaminhoArquivoIni(LerConfig()->ArquivoIni);
    if (endereco == VornURLJSONPadrao) {
        return "É o endereço embutido, o do simulador de demonstração: defina Vorn_URL_JSON em [CONFIG] de " +
               ini + ".";
    }
    return "Endereço definido por Vorn_URL_JSON em [CONFIG] de " + ini + ".";
}

TChamadaNuvem ChamarNuvem(TRestPadrao& rest, std::string_view funcao, const std::string& app,
                          const std::string& cnpj) {
    const std::string endereco = rest.LerConfigRest().Vorn_URL_JSON;
    TChamadaNuvem chamada;
    // The parameters are built from the function name, the app and the CNPJ; the call fills
    // Desfecho with what happened.
    chamada.Resposta = rest.ExecutaComandoRest(endereco, std::string(funcao),
                                               ParametrosNuvem(funcao, {app, cnpj}), 10000, chamada.Desfecho);
    chamada.Origem = OrigemEnderecoNuvem(endereco);
    return chamada;
}

// "<what failed> em <address>: <why>. <where the address comes from>"
std::string FalhaNuvem(const std::string& oQue, const TChamadaNuvem& chamada) {
    return oQue + " em " + chamada.Desfecho.Endereco + ": " +
           MotivoDesfecho(chamada.Desfecho, chamada.Resposta) + ". " + chamada.Origem;
}

}  // namespace

TConfiguracaoNuvem LerConfiguracaoNuvem(TRestPadrao& Rest, const std::string& App, const std::string& CNPJ) {
    const TChamadaNuvem chamada = ChamarNuvem(Rest, nuvem::ServerConfig, App, CNPJ);
    const TJSONValor& resposta = chamada.Resposta;
    // An invalid response throws at once; a valid but empty response is reported below as "not
    // found".
    if (!TRestPadrao::IsValidResponse(resposta))
        throw std::runtime_error(FalhaNuvem("Falha ao buscar configurações da nuvem", chamada));
    const auto naoEncontradas = [&] {
        const int status = chamada.Desfecho.Status;
        // For a 2xx status the message shows only the status code; otherwise it shows the
        // outcome's reason.
        const std::string comoVeio = status >= 200 && status < 300
                                         ? "HTTP " + std::to_string(status)
                                         : MotivoDesfecho(chamada.Desfecho, resposta);
        return std::runtime_error(
            "Configurações não encontradas! A resposta de " + chamada.Desfecho.Endereco + " (" + comoVeio +
            ") não traz hostname e porta para o app " + App + " e o CNPJ " + CNPJ + ". " + chamada.Origem);
    };
    if (resposta.empty()) throw naoEncontradas();

    // Only the first entry of the answer is read.
    const TJSONValor& item = resposta[0];
    TConfiguracaoNuvem configuracao;
    // A missing port reads as 0, so it fails the range check below.
    configuracao.Porta = InteiroDaEntrada(item, "port");
    configuracao.Contexto = TextoDaEntrada(item, "context");
    configuracao.ContextoRest = TextoDaEntrada(item, "restcontext");
    configuracao.Hostname = TextoDaEntrada(item, "hostname");
    // A port outside the TCP range is no port at all.
    if (configuracao.Hostname.empty() || configuracao.Porta <= 0 || configuracao.Porta > 65535)
        throw naoEncontradas();

    configuracao.TempoSessao =
        std::chrono::milliseconds(std::max(0, InteiroDaEntrada(item, "session_timeout")));
    configuracao.Tipo = TextoDaEntrada(item, "flg_type");
    configuracao.ChannelQueueSize = InteiroDaEntrada(item, "channel_queue_size");
    configuracao.ChannelTimeout = InteiroDaEntrada(item, "channel_timeout");
    // The option texts are set only when their key is present, so a missing key keeps the field's
    // default.
    if (ValorOpcao(item, "SOptions") != nullptr)
        configuracao.OpcoesServidor = TextoDaEntrada(item, "SOptions");
    if (ValorOpcao(item, "COptions") != nullptr)
        configuracao.OpcoesCliente = TextoDaEntrada(item, "COptions");
    // Contexto and ContextoRest are joined with no separator: context `app` and restcontext
    // `/rest` give `.../app/rest`.
    configuracao.URL = "http://" + configuracao.Hostname + ":" + TextoDaEntrada(item, "port") + "/" +
                       configuracao.Contexto + configuracao.ContextoRest;
    return configuracao;
}

TListaUsuarios LerUsuariosNuvem(TRestPadrao& Rest, const std::string& App, const std::string& CNPJ) {
    const TChamadaNuvem chamada = ChamarNuvem(Rest, nuvem::ServerRoles, App, CNPJ);
    TJSONValor resposta = chamada.Resposta;
    // Unlike the configuration, a failed call only logs and goes on with an empty list, which then
    // ends in the exception below.
    if (!TRestPadrao::IsValidResponse(resposta)) {
        GravaLog(FalhaNuvem("Falha ao buscar credenciais na nuvem", chamada), 0);
        resposta = TJSONValor::array();
    }
    TListaUsuarios lista;
    for (const auto& item : resposta) {
        if (!item.is_object()) continue;
        TUsuarioServidor usuario{TextoDaEntrada(item, "rolename"), TextoDaEntrada(item, "username"),
                                 TextoDaEntrada(item, "password")};
        if (usuario.user.empty()) {
            GravaLog("Credencial sem usuário ignorada (papel " + usuario.role + ").", 0);
            continue;
        }
        const std::string cripto = TextoDaEntrada(item, "flg_cripto");
        // `C` marks a password that is stored ciphered and `D` one that is stored plain; either
        // way Decifrar or Cifrar is given the role with the password. Any other flag leaves the
        // password as it came.
        if (cripto == "C") {
            usuario.password = Decifrar(usuario.password, usuario.role);
        } else if (cripto == "D") {
            usuario.password = Cifrar(usuario.password, usuario.role);
        }
        lista.push_back(std::move(usuario));
    }
    // Throws also when every entry was skipped or the call failed.
    if (lista.empty()) throw std::runtime_error("Autenticações não encontradas!");
    return lista;
}

void AplicarOpcoesNucleo(TRestPadrao& Rest, const std::string& OpcoesServidor,
                         const std::string& OpcoesCliente) {
    // Each setter changes only the keys present in the section.
    AplicarSecaoOpcoes(OpcoesServidor, OpcoesCliente, "[CONFIGWEB]", [](const TJSONValor& o) {
        AlterarConfig([&](TConfiguracao& c) {
            if (const auto* v = ValorOpcao(o, "Tempo")) c.Web.Tempo = JSONValorInteiro(v);
            if (const auto* v = ValorOpcao(o, "LiveInterval")) c.Web.LiveInterval = JSONValorInteiro(v);
            if (const auto* v = ValorOpcao(o, "UsarWebMethods"))
                c.Web.UsarWebMethods = ValorSim(JSONValorTexto(v));
        });
    });
    AplicarSecaoOpcoes(OpcoesServidor, OpcoesCliente, "[CONFIG]", [](const TJSONValor& o) {
        AlterarConfig([&](TConfiguracao& c) {
            if (const auto* v = ValorOpcao(o, "LogExtenso"))
                c.Config.LogExtenso = ValorSim(JSONValorTexto(v));
            if (const auto* v = ValorOpcao(o, "Weblog")) c.Config.Weblog = ValorSim(JSONValorTexto(v));
            if (const auto* v = ValorOpcao(o, "LogThreshold")) c.Config.LogThreshold = JSONValorInteiro(v);
        });
    });
    AplicarSecaoOpcoes(OpcoesServidor, OpcoesCliente, "[REST]", [&Rest](const TJSONValor& o) {
        Rest.AlterarConfigRest([&](TConfigRest& c) {
            if (const auto* v = ValorOpcao(o, "Timeout")) c.Timeout = JSONValorInteiro(v);
            if (const auto* v = ValorOpcao(o, "Retry")) c.Retry = JSONValorInteiro(v);
            if (const auto* v = ValorOpcao(o, "HostOverride")) c.HostOverride = JSONValorTexto(v);
        });
    });
}

std::vector<std::string> ComandosDropClass(const std::string& OpcoesServidor,
                                           const std::string& OpcoesCliente) {
    std::vector<std::string> comandos;
    // An exception stops the list but keeps the commands gathered before it.
    try {
        for (const std::string* texto : {&OpcoesServidor, &OpcoesCliente}) {
            const TJSONValor secao = LerSecaoOpcoes(*texto, "[DROPCLASS]", "object");
            if (!secao.is_object()) continue;
            for (const auto& par : secao.items())
                comandos.push_back("DROPCLASS_" + JSONValorTexto(par.value()));
        }
    } catch (...) {
        // The rest of the list is skipped.
    }
    return comandos;
}

void AplicarSecaoOpcoes(const std::string& OpcoesServidor, const std::string& OpcoesCliente,
                        std::string_view Secao, const std::function<void(const TJSONValor&)>& Aplicar) {
    try {
        for (const std::string* texto : {&OpcoesServidor, &OpcoesCliente}) {
            const TJSONValor objeto = LerSecaoOpcoes(*texto, Secao, "object");
            // A section that is missing, not an object or empty is skipped without calling
            // Aplicar.
            if (!objeto.is_object() || objeto.empty()) continue;
            Aplicar(objeto);
        }
    } catch (...) {
        // A section that cannot be applied ends here; the next section follows.
    }
}

const TJSONValor* ValorOpcao(const TJSONValor& Objeto, const char* Chave) {
    // Answers null for a value that is not an object, so callers may pass any value.
    if (!Objeto.is_object()) return nullptr;
    const auto it = Objeto.find(Chave);
    // The pointer points into Objeto and stays valid only while Objeto lives unchanged.
    return it == Objeto.end() ? nullptr : &*it;
}

}  // namespace vorn
