/*
 * Registers a fiscal terminal from the cloud. GerarNFeTerminal refuses an empty token or one
 * already stored, logs in to the cloud API with the configured email and password, and asks for
 * the terminal of the token. From the answer it inserts one NFE_TERMINAL row in a transaction.
 * LinhaTerminal turns the cloud's terminal object into the row's text pairs plus a typed
 * implantation date.
 */
#include "cart/TerminalFiscal.h"

#include <stdexcept>
#include <utility>
#include <vector>

#include "connections/ComandosGerados.h"
#include "core/ComandosJSON.h"
#include "core/unArquivos.h"
#include "core/unFronteira.h"
#include "platform/net/Url.h"
#include "platform/sys/DataHora.h"
#include "sql/InstrucoesTerminalFiscal.h"

namespace vorn {

namespace {

constexpr int kEsperaLogin = 10000;  // milliseconds the login waits for the REST module

// The terminal row of the cloud answer: the pairs of `terminal` as texts, the date of implantation
// as a typed date-time (null when the cloud sends none).
struct TLinhaTerminal {
    TJSONValor Objeto;
    TCamposServidor Campos;
};

// Names are read case-insensitively and each value becomes text; a date that does not parse also
// gives a null typed value.
TLinhaTerminal LinhaTerminal(const TJSONValor& terminal) {
    TLinhaTerminal linha;
    linha.Objeto = TJSONValor::object();
    for (const char* nome : {"cod_cli", "token", "tipo_token", "serie_nf", "tipo_nf"}) {
        linha.Objeto[nome] = JSONValorTexto(JSONGetValorCI(terminal, nome));
    }
    linha.Objeto["data_implantacao"] = nullptr;  // the server's typed value below
    linha.Objeto["chk_ativo"] = JSONValorTexto(JSONGetValorCI(terminal, "chk_ativo"));
    const TDateTime implantacao = JSONValorDataHora(JSONGetValorCI(terminal, "data_implantacao"));
    db::Value data;
    if (implantacao != SemDataHora) data = implantacao;
    linha.Campos.push_back({"data_implantacao", std::move(data)});
    return linha;
}

}  // namespace

// Any failure, including an invalid answer or an answer with no token, is raised again with the
// kErroBuscarTokenApi prefix; an invalid answer with no reason gives "a API não respondeu.".
std::string BuscarTokenApi(TRestPadrao& Rest, const TConfigServicosWeb& Servicos) {
    try {
        const TJSONValor corpo = {{"email", Servicos.TerminalEmail}, {"senha", Servicos.TerminalSenha}};
        const TJSONValor resposta = Rest.ExecutaComandoRest(net::WithTrailingSlash(Servicos.TerminalURL),
                                                            "users/login", corpo, "", "", kEsperaLogin);
        if (!TRestPadrao::IsValidResponse(resposta)) {
            const std::string motivo = TRestPadrao::MotivoResposta(resposta);
            throw std::runtime_error(motivo.empty() ? "a API não respondeu." : motivo);
        }
        const std::string token = JSONValorTexto(JSONGetValorCI(resposta[0], "token"));
        if (token.empty()) throw std::runtime_error("a resposta do login não trouxe o token.");
        return token;
    } catch (const std::exception& e) {
        throw std::runtime_error(kErroBuscarTokenApi + std::string(e.what()));
    }
}

// The model and token-type parameters are not read; the row's tipo_token comes from the cloud. An
// empty token is refused before the database opens, a database that cannot be opened gives an
// empty string, and success gives no reply.
TRespostaPropria trabalho::GerarNFeTerminal(TDMCarrinhoPedidos& Modulo, TRestPadrao& Rest,
                                            const std::string& banco, const std::string& token,
                                            const std::string& /*modelo_nf*/,
                                            const std::string& /*tipo_token*/) {
    if (token.empty()) throw std::runtime_error("Token não informado.");
    if (!Modulo.ConectarBanco(banco)) return std::string();
    TConexaoBanco& conexao = Modulo.Conexao();
    // The duplicate check runs before any cloud call, so a stored token costs no network request.
    if (!conexao.Consultar(sql::terminal::TokenRegistrado, {{"token", token}}).empty()) {
        throw std::runtime_error("Token já existe.");
    }

    const TConfigServicosWeb servicos = LerConfigServicosWeb();
    const std::string acesso = BuscarTokenApi(Rest, servicos);
    const TJSONValor cabecalho = {{"Authorization", "Bearer " + acesso}};
    const TJSONValor resposta =
        Rest.ExecutaComandoRest(rmGET,
                                net::WithTrailingSlash(servicos.TerminalURL) +
                                    "sistema/getTerminal?token=" + net::PercentEncode(token),
                                cabecalho, nullptr, "JSON");
    GravaLog("GETTERMINAL: " + TRestPadrao::CitarResposta(resposta), 1);

    // Emptiness is tested before validity, so an empty answer reads as "token not found".
    if (resposta.empty()) throw std::runtime_error("Token não encontrado na nuvem.");
    if (!TRestPadrao::IsValidResponse(resposta))
        throw std::runtime_error(TRestPadrao::MotivoResposta(resposta));
    const TJSONValor* terminal = resposta[0].is_object() ? JSONGetValorCI(resposta[0], "terminal") : nullptr;
    if (terminal == nullptr || !terminal->is_object()) {
        throw std::runtime_error("A resposta da nuvem não trouxe o terminal.");
    }

    const TLinhaTerminal linha = LinhaTerminal(*terminal);
    std::vector<TComandoSQL> comandos;
    GerarSQLInsert(TJSONValor::array({linha.Objeto}), "NFE_TERMINAL", {"TOKEN"}, comandos, linha.Campos);
    // The generated commands run in one transaction.
    ExecutarEmTransacao(conexao, comandos);
    return std::nullopt;
}

}  // namespace vorn
