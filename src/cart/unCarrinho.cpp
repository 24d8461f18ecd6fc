/*
 * Splits a cart order's JSON into plain records, taking the parts in a fixed order. Each known
 * part is looked up, its type is checked as object or list, and it is then read field by field
 * into a Carrinho built fresh. Each numeric field is read once into all the forms the documents
 * use (text, validated number, float, integer), so later checks and the written documents work
 * from the same reading. Any failure comes out as one runtime_error with the "Erro ao montar
 * carrinho" prefix.
 */
#include "cart/unCarrinho.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/FormatosBR.h"
#include "core/LeituraValores.h"
#include "core/unJSONUtils.h"
#include "core/unWindowsUtils.h"

namespace vorn {

namespace {

using nlohmann::ordered_json;

enum class TipoParte { Objeto, Lista };

struct ParteCarrinho {
    std::string_view chave;
    TipoParte tipo;
};

// The parts of an order, in the order they are taken.
constexpr std::array<ParteCarrinho, 7> PartesCarrinho{{
    {"pedido", TipoParte::Objeto},
    {"cliente", TipoParte::Objeto},
    {"endereco_entrega", TipoParte::Objeto},
    {"itens", TipoParte::Lista},
    {"forma_pag", TipoParte::Lista},
    {"info_cartao", TipoParte::Objeto},
    {"json_config", TipoParte::Objeto},
}};

// The part of `JsonPed` named `parte`, checked for its JSON type; nullptr when the order lacks it.
const ordered_json* ParteTipada(const ordered_json& JsonPed, const ParteCarrinho& parte) {
    const auto it = JsonPed.find(std::string(parte.chave));
    if (it == JsonPed.end()) return nullptr;
    const ordered_json& valor = *it;
    // A null part fails here like any other wrong type, so a present part is never skipped without
    // notice.
    const bool tipoCerto = parte.tipo == TipoParte::Objeto ? valor.is_object() : valor.is_array();
    if (!tipoCerto) {
        throw std::runtime_error(fmt::format(
            "\"{}\" deveria ser {}, mas é {}", parte.chave,
            parte.tipo == TipoParte::Objeto ? "um objeto JSON" : "uma lista JSON", valor.type_name()));
    }
    return &valor;
}

// A number as the validation reads it: absent, null or a blank text is 0; a number, or a text
// with "." or "," as the decimal separator, its value; anything else (or a value that is not
// finite) nullopt.
std::optional<double> NumeroLegivel(const TJSONValor* valor) {
    // Absent and null count as zero, so an omitted discount or freight reads as 0; booleans,
    // objects and lists are unreadable.
    if (valor == nullptr || valor->is_null()) return 0.0;
    if (valor->is_boolean() || valor->is_structured()) return std::nullopt;
    std::string texto = JSONValorTexto(valor);
    // Only blanks and tabs count as empty here; a text with other whitespace goes on to the
    // parser.
    if (texto.find_first_not_of(" \t") == std::string::npos) return 0.0;
    for (char& c : texto) {
        // Example: "12.5" becomes the same text as "12,5", so both read as 12.5; only the dot is
        // rewritten.
        if (c == '.') c = SeparadorDecimalBR;
    }
    const std::optional<double> numero = LerNumeroBR(texto);
    // Infinite or NaN results count as unreadable, so such a value never reaches the totals as a
    // number.
    if (!numero || !std::isfinite(*numero)) return std::nullopt;
    return numero;
}

ValorPedido LerValor(const ordered_json& objeto, const char* chave) {
    const TJSONValor* valor = Campo(objeto, chave);
    ValorPedido lido;
    // Presente is true for a null value too, which tells "sent as null" from "not sent"; Numero is
    // then 0.
    lido.Presente = valor != nullptr;
    lido.Cadeia = valor != nullptr && valor->is_string();
    lido.Texto = JSONValorTexto(valor);
    lido.Numero = NumeroLegivel(valor);
    lido.Real = JSONValorFloat(valor);
    lido.Inteiro = JSONValorInteiro(valor);
    return lido;
}

CabecalhoPedido LerCabecalho(const ordered_json& pedido) {
    CabecalhoPedido c;
    c.id = TextoDe(pedido, "id");
    c.cod_fun = TextoDe(pedido, "cod_fun");
    c.numero = LerValor(pedido, "numero");
    c.info_complementar = TextoDe(pedido, "info_complementar");
    c.total_itens = LerValor(pedido, "total_itens");
    c.valor_desconto = LerValor(pedido, "valor_desconto");
    c.valor_acrescimo = LerValor(pedido, "valor_acrescimo");
    c.valor_frete = LerValor(pedido, "valor_frete");
    return c;
}

ClientePedido LerCliente(const ordered_json& cliente) {
    ClientePedido c;
    c.codigo = TextoDe(cliente, "codigo");
    c.cpf = TextoDe(cliente, "cpf");
    c.nome = TextoDe(cliente, "nome");
    c.email = TextoDe(cliente, "email");
    return c;
}

EnderecoEntrega LerEndereco(const ordered_json& endereco) {
    EnderecoEntrega e;
    e.logradouro = TextoDe(endereco, "logradouro");
    e.numero = TextoDe(endereco, "numero");
    e.complemento = TextoDe(endereco, "complemento");
    e.bairro = TextoDe(endereco, "bairro");
    e.municipio = TextoDe(endereco, "municipio");
    e.uf = TextoDe(endereco, "uf");
    e.cep = LerValor(endereco, "cep");
    return e;
}

ItemPedido LerItem(const ordered_json& item) {
    ItemPedido i;
    // ParteTipada checks only the list, not its elements, so this flag keeps a non-object element
    // for the caller to reject.
    i.Objeto = item.is_object();
    i.codigo = TextoDe(item, "codigo");
    i.codigo_barras = TextoDe(item, "codigo_barras");
    i.quantidade = LerValor(item, "quantidade");
    i.valor_unitario = LerValor(item, "valor_unitario");
    i.valor_desconto = LerValor(item, "valor_desconto");
    i.valor_acrescimo = LerValor(item, "valor_acrescimo");
    return i;
}

FormaPagamento LerFormaPagamento(const ordered_json& forma) {
    FormaPagamento f;
    // As with items, the flag records a non-object element of forma_pag.
    f.Objeto = forma.is_object();
    f.id_forma = LerValor(forma, "id_forma");
    f.valor_forma = LerValor(forma, "valor_forma");
    return f;
}

InfoCartao LerCartao(const ordered_json& cartao) {
    InfoCartao c;
    c.tipo_cartao = TextoDe(cartao, "tipo_cartao");
    c.bandeira = TextoDe(cartao, "bandeira");
    c.cod_rede = TextoDe(cartao, "cod_rede");
    c.flg_dc = TextoDe(cartao, "flg_dc");
    c.nsu = TextoDe(cartao, "nsu");
    c.rede_adquirente = TextoDe(cartao, "rede_adquirente");
    c.autorizacao = TextoDe(cartao, "autorizacao");
    c.parcelas = TextoDe(cartao, "parcelas");
    c.cnpj_adquirente = TextoDe(cartao, "cnpj_adquirente");
    c.num_cartao = TextoDe(cartao, "num_cartao");
    return c;
}

// Reads one present part into its record.
void LerParte(const ordered_json& valor, std::string_view chave, Carrinho& carrinho) {
    if (chave == "pedido") {
        carrinho.pedido = LerCabecalho(valor);
        carrinho.TemPedido = true;
    } else if (chave == "cliente") {
        carrinho.cliente = LerCliente(valor);
        carrinho.TemCliente = true;
    } else if (chave == "endereco_entrega") {
        // No presence flag is set for the address or the payments; Separar records the address's
        // absence as SemEndereco.
        carrinho.endereco_entrega = LerEndereco(valor);
    } else if (chave == "itens") {
        for (const ordered_json& item : valor) carrinho.itens.push_back(LerItem(item));
        carrinho.TemItens = true;
    } else if (chave == "forma_pag") {
        for (const ordered_json& forma : valor) carrinho.forma_pag.push_back(LerFormaPagamento(forma));
    } else if (chave == "info_cartao") {
        carrinho.info_cartao = LerCartao(valor);
        carrinho.TemCartao = true;
    } else if (chave == "json_config") {
        // Kept as compact JSON text; invalid UTF-8 in strings is replaced rather than raising.
        carrinho.json_config = valor.dump(-1, ' ', false, TJSONValor::error_handler_t::replace);
    }
}

Carrinho Separar(const ordered_json& JsonPed) {
    if (!JsonPed.is_object()) {
        throw std::runtime_error(
            fmt::format("o pedido deveria ser um objeto JSON, mas é {}", JsonPed.type_name()));
    }
    // A fresh record, so nothing from an earlier order survives in the result.
    Carrinho carrinho;
    for (const ParteCarrinho& parte : PartesCarrinho) {
        if (const ordered_json* valor = ParteTipada(JsonPed, parte)) LerParte(*valor, parte.chave, carrinho);
    }
    // A present endereco_entrega that is not an object has already raised above, so this is true
    // only when the key is absent.
    carrinho.SemEndereco = !JsonPed.contains("endereco_entrega");
    return carrinho;
}

}  // namespace

bool MontarCarrinho(const ordered_json& JsonPed, Carrinho& carrinho) {
    try {
        // Assigned only after Separar succeeds, so on any failure the caller's carrinho keeps what
        // it held.
        carrinho = Separar(JsonPed);
        // There is no false branch: every failure is raised, so a call that returns has returned
        // true.
        return true;
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Erro ao montar carrinho: ") + e.what());
    }
}

}  // namespace vorn
