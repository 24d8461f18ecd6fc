// Tab numbering, marketplace link, blocked test, employee login and the open-tab reads.
#include "tabs/unFuncComandas.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "core/LinhasJSON.h"
#include "core/unArquivos.h"
#include "core/unConfig.h"
#include "core/unFronteira.h"
#include "platform/db/SqlFragmento.h"
#include "sql/Comandas.h"
#include "sql/ConsultasComanda.h"

namespace vorn {

namespace cmd = sql::comandas;

std::string MensagemComandaBloqueada(std::int64_t NumComanda) {
    return fmt::format("A comanda {} está bloqueada.", NumComanda);
}

// ---------------------------------------------------------------------------------------------
// Numbering, link, blocked test

namespace {

std::optional<std::int64_t> PrimeiroInteiro(const db::Result& Linhas) {
    if (Linhas.empty() || Linhas.rows()[0].empty()) return std::nullopt;
    return Linhas.rows()[0][0].toInt64();
}

// A whole number written plainly (an optional sign and digits) in the Integer range.
std::optional<int> InteiroEstrito(std::string_view Texto) {
    const bool mais = !Texto.empty() && Texto.front() == '+';
    const std::string_view numero = mais ? Texto.substr(1) : Texto;
    const std::string_view digitos = (!numero.empty() && numero.front() == '-') ? numero.substr(1) : numero;
    if (digitos.empty() || (mais && digitos.size() != numero.size())) return std::nullopt;
    for (const char c : digitos) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    int valor = 0;
    const auto [fim, erro] = std::from_chars(numero.data(), numero.data() + numero.size(), valor);
    if (erro != std::errc() || fim != numero.data() + numero.size()) return std::nullopt;
    return valor;
}

}  // namespace

int ProximaComandaMarketplace(TConexaoBanco& Conexao) {
    const auto config = LerConfig();
    const int ini = config->Marketplace.IntervaloIni;
    const int fin = config->Marketplace.IntervaloFin;
    if (ini > fin) {
        throw std::runtime_error(
            fmt::format("Faixa de comandas de marketplace inválida: {} a {}.", ini, fin));
    }
    const db::Params faixa{{"ini", ini}, {"fin", fin}};
    const auto proxima = PrimeiroInteiro(Conexao.Consultar(cmd::ProximaComandaFaixa, faixa)).value_or(ini);
    if (proxima <= fin) return static_cast<int>(proxima);

    if (const auto livre = PrimeiroInteiro(Conexao.Consultar(cmd::MenorComandaLivreFaixa, faixa))) {
        return static_cast<int>(*livre);
    }
    // No number of the range that occurs is free: the first of the range, unless it is open, in
    // which case the order would join another order's tab.
    if (Conexao.Consultar(cmd::ComandaComDocumentoAberto, {{"num_comanda", ini}}).empty()) return ini;
    throw std::runtime_error(
        fmt::format("Não há número de comanda livre na faixa de marketplace ({} a {}).", ini, fin));
}

bool VincularPedidoMarketplace(TConexaoBanco& Conexao, const std::string& api, const std::string& order_id,
                               std::int64_t num_comanda) {
    Conexao.Executar(cmd::VincularPedido,
                     {{"num_comanda", num_comanda}, {"api", api}, {"order_id", order_id}});
    return true;
}

bool ComandaBloqueada(TConexaoBanco& Conexao, std::int64_t num_comanda) {
    if (num_comanda <= 0) return false;
    return !Conexao.Consultar(cmd::Bloqueio, {{"num_comanda", num_comanda}}).empty();
}

EComandaBloqueada::EComandaBloqueada(std::int64_t NumComanda)
    : std::runtime_error(MensagemComandaBloqueada(NumComanda)) {}

std::optional<int> ChaveComandaInteira(const TJSONValor& Valor) {
    if (Valor.is_string()) return InteiroEstrito(Valor.get_ref<const std::string&>());
    if (Valor.is_number_integer() || Valor.is_number_unsigned()) {
        const auto dentro = [](auto n) {
            return std::in_range<int>(n) ? std::optional<int>(static_cast<int>(n)) : std::nullopt;
        };
        return Valor.is_number_unsigned() ? dentro(Valor.get<std::uint64_t>())
                                          : dentro(Valor.get<std::int64_t>());
    }
    if (Valor.is_number_float()) {
        // 113.0 or 1.13e2 written as a JSON number: the same integer, when it has no fraction.
        const double numero = Valor.get<double>();
        if (!std::isfinite(numero) || std::trunc(numero) != numero) return std::nullopt;
        if (numero < std::numeric_limits<int>::min() || numero > std::numeric_limits<int>::max()) {
            return std::nullopt;
        }
        return static_cast<int>(numero);
    }
    return std::nullopt;
}

bool ChaveVazia(const TJSONValor* Valor) {
    return Valor == nullptr || Valor->is_null() ||
           (Valor->is_string() && Valor->get_ref<const std::string&>().empty());
}

std::string TrechoCliente(std::string_view Texto) {
    constexpr std::size_t kMaximo = 40;
    if (Texto.size() <= kMaximo) return std::string(Texto);
    std::size_t fim = kMaximo;
    // Never cut inside a UTF-8 character.
    while (fim > 0 && (static_cast<unsigned char>(Texto[fim]) & 0xC0) == 0x80) --fim;
    return std::string(Texto.substr(0, fim)) + "...";
}

std::string MensagemChaveInvalida(std::string_view Nome, std::string_view Entrada, const TJSONValor& Valor) {
    std::string escrito;
    try {
        escrito = Valor.dump();
    } catch (const std::exception&) {
        escrito = "?";  // a text that is not UTF-8
    }
    return fmt::format("{} inválido{}{}: {} (use um número inteiro).", Nome, Entrada.empty() ? "" : " ",
                       Entrada, TrechoCliente(escrito));
}

void TComandasTocadas::Numero(std::int64_t NumComanda) {
    if (std::find(numeros_.begin(), numeros_.end(), NumComanda) == numeros_.end())
        numeros_.push_back(NumComanda);
}

void TComandasTocadas::Documento(const db::Value& Documento) {
    Linhas(cmd::ComandasDoDocumento, "documento", Documento);
}

void TComandasTocadas::Item(const db::Value& Autonum) {
    Linhas(cmd::ComandasDoItem, "autonum", Autonum);
}

void TComandasTocadas::Linhas(std::string_view Instrucao, const char* Parametro, const db::Value& Chave) {
    if (Chave.isNull()) return;
    const db::Result r = conexao_.Consultar(Instrucao, {{Parametro, Chave}});
    for (const auto& linha : r.rows()) {
        if (const auto numero = linha.empty() ? std::nullopt : linha[0].toInt64()) Numero(*numero);
    }
}

void TComandasTocadas::RecusarBloqueadas() const {
    for (const std::int64_t numero : numeros_) {
        if (ComandaBloqueada(conexao_, numero)) throw EComandaBloqueada(numero);
    }
}

TJSONValor trabalho::LoginFunc(TConexaoBanco& Conexao, const TJSONValor& joReq) {
    const auto texto = [&](const char* nome) {
        return DoChamador([&] { return JSONValorTexto(JSONGetValorCI(joReq, nome)); });
    };
    std::string codigo = texto("cod_func");
    if (codigo.empty()) codigo = "-1";
    const std::string senha = texto("senha");
    const std::string barras = texto("codigo_barras");
    return GerarJSONTable(Conexao, cmd::LoginFunc,
                          {{"cod_func", codigo}, {"senha", senha}, {"codigo_barras", barras}});
}

// ---------------------------------------------------------------------------------------------
// Open tabs and their items

namespace {

// The stored text with " AND (<condition>) " one character ahead of the first `Palavra`: at the
// end of the WHERE clause, in front of the line break before that clause.
std::string ComCondicao(std::string_view Texto, std::string_view Palavra, std::string_view Condicao) {
    std::string texto(Texto);
    const auto posicao = texto.find(Palavra);
    if (posicao == std::string::npos || posicao == 0) {
        throw std::logic_error(fmt::format("texto sem {}", Palavra));
    }
    texto.insert(posicao - 1, fmt::format(" AND ({}) ", Condicao));
    return texto;
}

// A column reference: names (plain or in brackets) joined by dots.
bool ReferenciaColuna(const std::string& Campo) {
    static const std::regex referencia(
        R"(\s*(?:[A-Za-z_][A-Za-z0-9_]*|\[[^\]\[]+\])(?:\.(?:[A-Za-z_][A-Za-z0-9_]*|\[[^\]\[]+\]))*\s*)");
    return std::regex_match(Campo, referencia) && db::FiltroSeguro(Campo + " = ''");
}

// The open items narrowed by a condition with its parameters; `NumComanda` names the tab in the
// log line of a failure.
TJSONValor ItensAbertos(TConexaoBanco& Conexao, const std::string& Condicao, const db::Params& Parametros,
                        std::int64_t NumComanda) {
    return LerOuVazio(fmt::format("Erro ao retornar itens da comanda {}: ", NumComanda), [&] {
        const std::string texto = Condicao.empty()
                                      ? std::string(sql::SQL_MostrarComandasItens)
                                      : ComCondicao(sql::SQL_MostrarComandasItens, "ORDER BY", Condicao);
        return GerarJSONTable(Conexao, texto, Parametros);
    });
}

// Max(HORA) comes without its column type from SQLite, as the stored text: written like every other
// date-time of the rows (SQL Server already gives it typed).
void HoraComoDataHora(TJSONValor& Linhas) {
    for (auto& linha : Linhas) {
        auto* hora = JSONGetValorCI(linha, "HORA");
        if (hora == nullptr || !hora->is_string()) continue;
        if (const auto data = db::parseDateTime(hora->get<std::string>())) {
            *hora = TextoCampoJSON(db::ColumnKind::DateTime, db::Value(*data));
        }
    }
}

// The log line of a refused client condition: the failure line of the read.
void LogFiltroRecusado(const std::string& Prefixo) {
    GravaLog(Prefixo + "filtro recusado", 0);
}

// The failure prefix of the items read when the filter names no tab number.
constexpr const char* kErroItensSemNumero = "Erro ao retornar itens da comanda 0: ";

}  // namespace

TJSONValor trabalho::MostrarComandasAbertas(TConexaoBanco& Conexao, const std::string& filtro) {
    if (!db::FiltroSeguro(filtro)) throw std::runtime_error("filtro recusado");
    const std::string texto = filtro.empty()
                                  ? std::string(sql::SQL_MostrarComandasAbertas)
                                  : ComCondicao(sql::SQL_MostrarComandasAbertas, "GROUP BY", filtro);
    TJSONValor linhas = GerarJSONTable(Conexao, texto);
    HoraComoDataHora(linhas);
    return linhas;
}

TJSONValor MostrarComandasItens(TConexaoBanco& Conexao, const std::string& filtro) {
    if (filtro.empty()) return ItensAbertos(Conexao, "", {}, 0);
    if (const auto numero = InteiroEstrito(filtro)) {
        return ItensAbertos(Conexao, "CMD_NOTA.NUM_COMANDA = :filtro_num_comanda",
                            {{"filtro_num_comanda", *numero}}, *numero);
    }
    if (!db::FiltroSeguro(filtro)) {
        LogFiltroRecusado(kErroItensSemNumero);
        return TJSONValor::array();
    }
    return ItensAbertos(Conexao, filtro, {}, 0);
}

TJSONValor trabalho::MostrarComandasBloqueadas(TConexaoBanco& Conexao) {
    return GerarJSONTable(Conexao, cmd::ComandasBloqueadas);
}

TJSONValor ConsultarComanda(TConexaoBanco& Conexao, const std::string& numero, const std::string& campo) {
    if (campo.empty()) return MostrarComandasItens(Conexao, numero);
    if (!ReferenciaColuna(campo)) {
        LogFiltroRecusado(kErroItensSemNumero);
        return TJSONValor::array();
    }
    return ItensAbertos(Conexao, campo + " = :consulta_numero", {{"consulta_numero", numero}}, 0);
}

}  // namespace vorn
