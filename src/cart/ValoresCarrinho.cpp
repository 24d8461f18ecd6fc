/*
 * Turns loose values from the apps into typed ones and runs single writes. Codes parse as whole
 * signed integers after trimming, dates come from the context's local moment, and stored XML
 * becomes raw JSON only after the converted text is checked. Every failure is a std::runtime_error
 * whose message names the value, and the calling operation adds its own prefix.
 */
#include "cart/ValoresCarrinho.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <pugixml.hpp>
#include <stdexcept>
#include <string_view>

#include "core/FormatosBR.h"
#include "core/LeituraValores.h"
#include "core/Texto.h"
#include "core/XMLJSON.h"
#include "platform/db/Conexao.h"

namespace vorn {

namespace {}  // namespace

std::string TextoDoPar(const TJSONValor& Objeto, const char* Nome) {
    const TJSONValor* valor = Campo(Objeto, Nome);
    return valor ? JSONValorTexto(valor) : std::string();
}

std::optional<std::int64_t> CodigoOpcional(const std::string& Texto, const char* Nome) {
    std::string_view valor = Aparado(Texto);
    if (valor.empty()) return std::nullopt;
    // std::from_chars accepts a leading minus but not a plus, so one plus is dropped first; a lone
    // "+" is left empty and raises below.
    if (valor.front() == '+') valor.remove_prefix(1);
    std::int64_t inteiro = 0;
    const auto [fim, erro] = std::from_chars(valor.data(), valor.data() + valor.size(), inteiro);
    // Example: " +42 " trims to "+42", loses the plus and parses as 42. "12a" stops at the 'a', so
    // fim falls short of the end and the call raises.
    if (valor.empty() || erro != std::errc() || fim != valor.data() + valor.size()) {
        throw std::runtime_error(fmt::format("{} não é um número inteiro: '{}'", Nome, Texto));
    }
    return inteiro;
}

std::int64_t CodigoObrigatorio(const std::string& Texto, const char* Nome) {
    const std::optional<std::int64_t> codigo = CodigoOpcional(Texto, Nome);
    if (!codigo) throw std::runtime_error(fmt::format("{} não informado", Nome));
    return *codigo;
}

TDateTime DiaDe(const DataHoraLocal& Momento) {
    return SomenteDia(Momento.momento);
}

std::string DataHoraBR(const DataHoraLocal& Momento) {
    return FormatarDataHoraBR(Momento.momento);
}

std::int64_t ExecutarContando(TConexaoBanco& Conexao, const TComandoSQL& Comando) {
    const TComandoSQL tipado = std::move(Conexao.TiparDatas({Comando}).front());
    const std::shared_ptr<db::Conexao> banco = Conexao.Banco();
    // The commit is reached only after execute returns, so a row count is returned only for a
    // committed statement; an exception leaves it uncommitted.
    db::Transaction transacao(*banco);
    const std::int64_t linhas = banco->execute(tipado.Texto, tipado.Parametros);
    transacao.commit();
    return linhas;
}

std::string TextoCelula(const db::Result& Linhas, std::size_t Linha, std::string_view Coluna) {
    const db::Value& valor = Linhas.at(Linha, Coluna);
    return valor.isNull() ? std::string() : valor.toText();
}

TJSONOrdenado XMLComoJSON(const std::string& Xml, const std::string& Descricao) {
    pugi::xml_document documento;
    const pugi::xml_parse_result lido = documento.load_string(Xml.c_str());
    if (!lido) {
        throw std::runtime_error(
            fmt::format("XML {} inválido na posição {}: {}", Descricao, lido.offset, lido.description()));
    }
    std::string texto = XMLParaJSON(documento.document_element(), true);
    // Bruto stores the text as written, so this is the only check that the converted output really
    // is JSON.
    if (!TJSONValor::accept(texto)) {
        throw std::runtime_error(fmt::format("XML {} não pôde ser convertido em JSON", Descricao));
    }
    return TJSONOrdenado::Bruto(std::move(texto));
}

}  // namespace vorn
