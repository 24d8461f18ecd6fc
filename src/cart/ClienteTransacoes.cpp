/*
 * Client look-ups and transaction writes for the cart module. VerificaCliente resolves a client
 * code, works out the days its oldest term sale has been open and its balance, and returns one
 * JSON object built from the client row. GravarCmdTransacao and GravarTefTransacao check every
 * column name against the table's allowed list, then write all rows as upserts in one transaction.
 * BuscarTransacao finds a session from a tab or coupon number and returns the session's two
 * tables. Each public entry first connects to the named database and returns an empty result when
 * that fails; all values go to the queries as parameters.
 */
#include "cart/ClienteTransacoes.h"

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "cart/ValoresCarrinho.h"
#include "connections/ComandosGerados.h"
#include "core/ComandosJSON.h"
#include "core/LeituraValores.h"
#include "core/Texto.h"
#include "core/unArquivos.h"
#include "core/unFronteira.h"
#include "fiscal/unChaveAcesso.h"
#include "platform/db/Dialect.h"
#include "platform/sys/Encoding.h"
#include "sql/InstrucoesClienteTransacoes.h"

namespace vorn {

namespace tr = sql::transacoes;

namespace {

// Returns the first row's cell for the column, or nullptr when there are no rows; callers treat
// nullptr as a missing value.
const db::Value* PrimeiraCelula(const db::Result& linhas, std::string_view coluna) {
    return linhas.empty() ? nullptr : &linhas.at(0, coluna);
}

// A query with no rows counts as 0.0.
double RealDaPrimeiraLinha(const db::Result& linhas, std::string_view coluna) {
    const db::Value* valor = PrimeiraCelula(linhas, coluna);
    return valor == nullptr ? 0.0 : RealDe(*valor);
}

// The client code: the client of the CPF/CNPJ when the text is long enough to be one and a client
// has it, otherwise the text itself as a whole number.
int CodigoCliente(TConexaoBanco& conexao, const std::string& texto) {
    // An 11-character text such as "12345678901" is looked up as a document, as is a 14-character
    // one. "123" goes straight to TextoParaInteiro.
    if (texto.size() >= 11) {
        const db::Result linhas = conexao.Consultar(tr::ClientePorDocumento, {{"cnpj_cpf", texto}});
        if (!linhas.empty()) return InteiroDe(linhas.at(0, "cod_cli"));
    }
    return TextoParaInteiro(texto);
}

// Days between the start of `hoje` and the oldest open term sale (0 when there is none).
double DiasEmAberto(TConexaoBanco& conexao, int codigo, TDateTime hoje) {
    const db::Result linhas = conexao.Consultar(tr::VendaPrazoMaisAntiga, {{"cod_cli", codigo}});
    const db::Value* celula = PrimeiraCelula(linhas, "data_emissao");
    // No open sale, or a NULL date, gives 0.
    if (celula == nullptr || celula->isNull()) return 0.0;
    // a date-time typed by the engine, or the text an aggregate gives back on SQLite
    const std::optional<TDateTime> emissao = celula->toDateTime();
    // Unlike SaldoCliente, this error is not wrapped; it propagates out of VerificaCliente as it
    // is.
    if (!emissao) throw std::runtime_error("data de emissão inválida: " + celula->toText());
    // Fractional days: an emission 36 hours before `hoje` gives 1.5. An emission later than the
    // start of today gives a negative value, for example about -0.42 for 10:00 today.
    return std::chrono::duration<double, std::chrono::days::period>(hoje - *emissao).count();
}

// Returns an empty text when the client row is missing.
std::string TextoDaColuna(const db::Result& cliente, std::string_view coluna) {
    const db::Value* valor = PrimeiraCelula(cliente, coluna);
    return valor == nullptr ? std::string() : valor->toText();
}

// Every column a transaction table may receive, by table.
const std::vector<std::string_view> kColunasCmdTransacao = {"DATA_HORA",  "DOCUMENTO",          "NUM_COMANDA",
                                                            "NUM_SESSAO", "CHK_OPER_CANCELADA", "DADOS"};
const std::vector<std::string_view> kColunasTefTransacao = {"DATA_HORA", "NUM_SESSAO", "TIPO_TRANSACAO",
                                                            "CHK_OPER_CANCELADA", "DADOS"};

// Every key of every object is checked before any SQL is built. Names pass through RemoverAspas
// and ASCII upper-casing first, so "dados" is accepted. An empty array passes.
void VerificarColunas(const TJSONValor& jaReq, std::string_view tabela,
                      const std::vector<std::string_view>& colunas) {
    if (!jaReq.is_array()) throw std::runtime_error("os dados não são uma lista");
    for (const auto& objeto : jaReq) {
        if (!objeto.is_object()) throw std::runtime_error("elemento que não é um objeto");
        for (const auto& [nome, valor] : objeto.items()) {
            const std::string coluna = RemoverAspas(nome);
            bool permitida = false;
            for (const auto c : colunas) permitida = permitida || sys::ToUpperAscii(coluna) == c;
            if (permitida) continue;
            // The column is named in the error only when it is a plain identifier; otherwise the
            // message stays generic.
            throw std::runtime_error(db::isPlainIdentifier(coluna)
                                         ? fmt::format("coluna {} não pode ser gravada em {}", coluna, tabela)
                                         : fmt::format("nome de coluna inválido em {}", tabela));
        }
    }
}

TRespostaPropria GravarTransacoes(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                  const TJSONValor& jaReq, std::string_view tabela,
                                  const std::vector<std::string_view>& colunas,
                                  const std::vector<std::string>& chaves) {
    // A failed connection yields an empty string as the reply, whereas success yields nullopt.
    if (!Modulo.ConectarBanco(banco)) return std::string();
    VerificarColunas(jaReq, tabela, colunas);
    std::vector<TComandoSQL> comandos;
    // `chaves` are the key columns of the upsert: DOCUMENTO and NUM_SESSAO for CMD_TRANSACAO, and
    // NUM_SESSAO for TEF_TRANSACAO.
    GerarSQLUpsert(jaReq, std::string(tabela), chaves, {}, comandos);
    // The rows carry the apps' transaction data: only their count goes to the log.
    GravaLog(fmt::format("Gravando {}: {} registro(s).", tabela, jaReq.size()), 1);
    // All the rows are written together in one transaction.
    ExecutarEmTransacao(Modulo.Conexao(), comandos);
    return std::nullopt;
}

}  // namespace

// Balance = open invoices (valor - pago) + term sales, minus (caderneta + baixando). For example,
// 500 - 200 + 100 - (50 + 30) = 320. Any failure is rethrown as runtime_error with the
// kErroSaldoCliente prefix.
double SaldoCliente(TDMCarrinhoPedidos& Modulo, int cod_cli, TDateTime Dia) {
    try {
        TConexaoBanco& conexao = Modulo.Conexao();
        const db::Params cliente{{"cod_cli", cod_cli}};
        const double vendas = RealDaPrimeiraLinha(
            conexao.Consultar(tr::SomaVendasPrazo, {{"cod_cli", cod_cli}, {"data", Dia}}), "soma");
        const db::Result faturas = conexao.Consultar(tr::FaturasAbertas, cliente);
        const double valor = RealDaPrimeiraLinha(faturas, "vlr_valor");
        const double pago = RealDaPrimeiraLinha(faturas, "vlr_pagto");
        const double caderneta = RealDaPrimeiraLinha(conexao.Consultar(tr::SomaCaderneta, cliente), "soma");
        const double baixando =
            RealDaPrimeiraLinha(conexao.Consultar(tr::PagamentosFaturasBaixando, cliente), "vlr_pagto");
        return (valor - pago + vendas) - (caderneta + baixando);
    } catch (const std::exception& e) {
        throw std::runtime_error(kErroSaldoCliente + std::string(e.what()));
    }
}

TJSONValor trabalho::VerificaCliente(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                     const std::string& cliente, const std::string& chk_saldo) {
    TJSONValor resultado = TJSONValor::array();
    if (!Modulo.ConectarBanco(banco)) return resultado;
    TConexaoBanco& conexao = Modulo.Conexao();
    const int codigo = CodigoCliente(conexao, SomenteAlfanumericos(cliente));
    const TDateTime hoje = DiaDe(Modulo.Agora());
    const double dias = DiasEmAberto(conexao, codigo, hoje);
    // Upper-casing means "f" also skips the balance query.
    const double saldo = sys::ToUpperAscii(chk_saldo) == "F" ? 0.0 : SaldoCliente(Modulo, codigo, hoje);
    const db::Result linha = conexao.Consultar(tr::ClienteComSenha, {{"cod_cli", codigo}});

    const db::Value* limite = PrimeiraCelula(linha, "LIMITE_PAGAMENTO_DIAS");
    // The term is valid only when a limit exists, is not NULL, and is at least the days open. A
    // limit of 30 against 31.5 days gives "F".
    const bool prazoValido = limite != nullptr && !limite->isNull() && dias <= RealDe(*limite);
    const db::Value* limiteCompras = PrimeiraCelula(linha, "VLR_LIMITE_COMPRAS");

    TJSONValor objeto = TJSONValor::object();
    objeto["cod_cli"] = TextoDaColuna(linha, "COD_CLI");
    objeto["nome"] = TextoDaColuna(linha, "NOME");
    objeto["cnpj_cpf"] = TextoDaColuna(linha, "CNPJ_CPF");
    objeto["permite_vendaprazo"] = TextoDaColuna(linha, "CHK_CADERNETA");
    objeto["prazo_valido"] = prazoValido ? "T" : "F";
    // A missing limit is written as 0.
    objeto["saldo_limite"] = FloatParaTextoSQL(false, limiteCompras ? RealDe(*limiteCompras) : 0.0);
    // This comparison is not upper-cased, so "f" still writes saldo_devedor, and its value is then
    // 0.
    if (chk_saldo != "F") objeto["saldo_devedor"] = FloatParaTextoSQL(false, saldo);
    objeto["senha_obrigatoria"] = TextoDaColuna(linha, "CHK_SENHA_SEMPRE");
    objeto["senha"] = TextoDaColuna(linha, "senha");
    objeto["obs"] = TextoDaColuna(linha, "OBS");
    // Always exactly one object; when no client row is found, its text fields are empty.
    resultado.push_back(std::move(objeto));
    return resultado;
}

TRespostaPropria trabalho::GravarCmdTransacao(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                              const TJSONValor& jaReq) {
    return GravarTransacoes(Modulo, banco, jaReq, "CMD_TRANSACAO", kColunasCmdTransacao,
                            {"DOCUMENTO", "NUM_SESSAO"});
}

TRespostaPropria trabalho::GravarTefTransacao(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                              const TJSONValor& jaReq) {
    return GravarTransacoes(Modulo, banco, jaReq, "TEF_TRANSACAO", kColunasTefTransacao, {"NUM_SESSAO"});
}

TJSONValor trabalho::BuscarTransacao(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                     const std::string& tipo, const std::string& numero) {
    // A failed connection, or a type other than COMANDA or CUPOM in any case, gives an empty
    // array.
    if (!Modulo.ConectarBanco(banco)) return TJSONValor::array();
    const std::string qual = sys::ToUpperAscii(tipo);
    const bool comanda = qual == "COMANDA";
    if (!comanda && qual != "CUPOM") return TJSONValor::array();
    const int valor = TextoParaInteiro(Aparado(numero));
    TConexaoBanco& conexao = Modulo.Conexao();
    const db::Result sessoes = comanda ? conexao.Consultar(tr::SessaoComanda, {{"num_comanda", valor}})
                                       : conexao.Consultar(tr::SessaoCupom, {{"cod_vnd_nota", valor}});
    const db::Value* celula = PrimeiraCelula(sessoes, "sessao");
    // When no session is found, a NULL parameter is bound and both tables are still queried with
    // it.
    const db::Params sessao{{"sessao", celula == nullptr ? db::Value() : *celula}};
    TJSONValor resultado = TJSONValor::array();
    // Past the checks, the result always holds two entries: the tabs, then the document.
    resultado.push_back(GerarJSONTable(conexao, tr::ComandasDaSessao, sessao, true));
    resultado.push_back(GerarJSONTable(conexao, tr::DocumentoDaSessao, sessao, true));
    return resultado;
}

}  // namespace vorn
