/*
 * Refuses an order before any document is built, through one std::runtime_error per failed rule.
 * ValidarPedido is the entry point and runs the checks in a fixed order. Items and order amounts
 * are checked for readability and range first, so that ValoresItensDocumento works only on sound
 * numbers. The computed item values then feed the checks on totals, on surcharges and freight over
 * worthless items, on payments and on the NFC-e limits. The customer document and, for an NFC-e
 * with delivery, the address are checked last. ValorProdutoDocumento gives each item's value in
 * cents as NFC-e or CF-e computes it.
 */
#include "fiscal/ValidacaoPedido.h"

#include <fmt/format.h>

#include <cmath>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "core/FormatosBR.h"
#include "core/Texto.h"
#include "fiscal/RegrasLeiaute.h"
#include "fiscal/unNFeXML.h"

namespace vorn {

namespace {

constexpr int kModeloNFCe = 65;

// Every refusal goes through here as a std::runtime_error carrying the field-named message, so
// callers can catch one exception type.
[[noreturn]] void Recusar(const std::string& mensagem) {
    throw std::runtime_error(mensagem);
}

// A small positive number as people read it: "0.00005", not "5e-05".
std::string DecimalSemExpoente(double valor) {
    // Fixed notation with twelve decimals, trimmed of trailing zeros and of a trailing point. For
    // example, 0.00005 prints as "0.000050000000" and becomes "0.00005", and 3.0 becomes "3".
    std::string texto = fmt::format("{:.12f}", valor);
    while (texto.size() > 1 && texto.back() == '0') texto.pop_back();
    if (texto.back() == '.') texto.pop_back();
    return texto;
}

// A number of the order that must be readable and not negative; `campo` names it in the refusal.
double NumeroNaoNegativo(const ValorPedido& valor, const std::string& campo, double limite) {
    const std::optional<double> numero = valor.Numero;
    // The three refusals are checked in order: unreadable text (quoted as received), then a
    // negative number, then a number at or above `limite`.
    if (!numero) Recusar(fmt::format("{}: valor ilegível ('{}')", campo, valor.Texto));
    if (*numero < 0.0) Recusar(fmt::format("{}: valor negativo ({})", campo, *numero));
    if (*numero >= limite) Recusar(fmt::format("{}: {} passa do que o leiaute aceita", campo, *numero));
    return *numero;
}

double ValorMonetario(const ValorPedido& valor, const std::string& campo) {
    // The bound lies half a cent above the largest amount, so any value from half a cent over the
    // maximum upwards is refused. Smaller excesses are left to the later cent-based total checks.
    return NumeroNaoNegativo(valor, campo, kMaiorValor.ParaDouble() + 0.005);
}

void ValidarItem(const ItemPedido& item, std::size_t indice) {
    const std::string rotulo = RotuloItem(indice);
    if (!item.Objeto) Recusar(rotulo + ": não é um objeto JSON");

    // The checks run in this order: object, readable quantity, quantity within the digits,
    // quantity above zero, quantity nonzero once converted, then unit price, discount, surcharge,
    // and finally the product.
    const std::optional<double> quantidade = item.quantidade.Numero;
    if (!quantidade) Recusar(fmt::format("{}: quantidade ilegível ('{}')", rotulo, item.quantidade.Texto));
    if (*quantidade >= kLimiteQuantidade) {
        Recusar(fmt::format("{}: quantidade {} passa do que o leiaute aceita", rotulo, *quantidade));
    }
    // The layout holds four decimals: what rounds to zero is no quantity.
    if (*quantidade <= 0.0) {
        Recusar(fmt::format("{}: quantidade deve ser maior que zero ({})", rotulo, *quantidade));
    }
    // A positive quantity can still become zero once converted by Moeda::DeDouble, and that value
    // is what the document carries. For example, 0.00004 passes the previous test and is refused
    // here when the conversion gives zero.
    if (Moeda::DeDouble(*quantidade) <= Moeda{}) {
        Recusar(
            fmt::format("{}: quantidade deve ser maior que zero ({} arredonda para 0.0000 em quatro "
                        "casas decimais)",
                        rotulo, DecimalSemExpoente(*quantidade)));
    }
    const double unitario =
        NumeroNaoNegativo(item.valor_unitario, rotulo + ": valor_unitario", kLimiteValorUnitario);
    ValorMonetario(item.valor_desconto, rotulo + ": valor_desconto");
    ValorMonetario(item.valor_acrescimo, rotulo + ": valor_acrescimo");
    // The raw product is checked against the largest amount so that ValoresItensDocumento never
    // computes a vProd beyond the layout.
    if (*quantidade * unitario >= kMaiorValor.ParaDouble()) {
        Recusar(fmt::format("{}: valor do item ({} x {}) passa do que o leiaute aceita", rotulo, *quantidade,
                            unitario));
    }
}

void ValidarTotais(const std::vector<ValoresItem>& valores) {
    Moeda vProd, vOutro, vFrete;
    for (const ValoresItem& v : valores) {
        vProd += v.vProd;
        vOutro += v.vOutro();
        vFrete += v.vFrete();
    }
    // Each sum is refused on its own, and the message names which sum passed the maximum. The
    // document total is TotalItens, which is vProd less discounts plus surcharges and freight.
    for (const auto& [nome, total] :
         {std::pair{"produtos", vProd}, std::pair{"acréscimos", vOutro}, std::pair{"fretes", vFrete},
          std::pair{"documento", TotalItens(valores)}}) {
        if (total > kMaiorValor) {
            Recusar(fmt::format("itens: total de {} ({}) passa do que o leiaute aceita", nome,
                                FormatarCentavos(total)));
        }
    }
}

void ValidarPagamentos(const Carrinho& carrinho, int modelo, Moeda totalDocumento) {
    const std::vector<FormaPagamento>& formas = carrinho.forma_pag;
    if (formas.empty()) Recusar("forma_pag: o pedido não tem pagamentos");
    // The limit depends on the model through MaximoPagamentos: 100 for model 65 and 10 otherwise.
    if (static_cast<int>(formas.size()) > MaximoPagamentos(modelo)) {
        Recusar(fmt::format("forma_pag: {} pagamentos, o documento aceita até {}", formas.size(),
                            MaximoPagamentos(modelo)));
    }
    Moeda pago;
    for (std::size_t i = 0; i < formas.size(); ++i) {
        const std::string rotulo = fmt::format("Pagamento {}", i + 1);
        if (!formas[i].Objeto) Recusar(rotulo + ": não é um objeto JSON");
        // Each payment is range-checked like any money amount before it is converted to cents and
        // added. The first non-object or bad amount stops the loop.
        pago += MoedaEmCentavos(ValorMonetario(formas[i].valor_forma, rotulo + ": valor_forma"));
    }
    if (pago > kMaiorValor)
        Recusar(fmt::format("forma_pag: soma {} passa do que o leiaute aceita", FormatarCentavos(pago)));
    // Only underpayment is refused. A sum above the document total is accepted, and the difference
    // is change.
    if (pago < totalDocumento) {
        Recusar(fmt::format("forma_pag: pagamentos ({}) menores que o total do documento ({})",
                            FormatarCentavos(pago), FormatarCentavos(totalDocumento)));
    }
}

void ValidarDocumentoCliente(const Carrinho& carrinho, const std::string& emitCNPJ) {
    if (!carrinho.TemCliente) return;
    const std::string& cpf = carrinho.cliente.cpf;
    if (cpf.empty()) return;
    // The "cpf" field holds either kind of document. The kind is chosen by the length left after
    // SomenteAlfanumericos, so "123.456.789-09" is checked as an 11-character CPF. Any other
    // length is refused.
    const std::string documento = SomenteAlfanumericos(cpf);
    if (documento.size() == 11) {
        if (!CPFValido(documento)) Recusar("cliente.cpf: CPF inválido (dígitos ou dígito verificador)");
    } else if (documento.size() == 14) {
        if (!CNPJNumericoValido(documento))
            Recusar("cliente.cpf: CNPJ inválido (dígitos ou dígito verificador)");
        // Both sides go through SomenteAlfanumericos, so a punctuated issuer CNPJ still matches
        // the bare one of the customer.
        if (documento == SomenteAlfanumericos(emitCNPJ))
            Recusar("cliente.cpf: CNPJ do destinatário igual ao do emitente");
    } else {
        Recusar(
            fmt::format("cliente.cpf: {} caracteres, nem CPF (11 dígitos) nem CNPJ (14)", documento.size()));
    }
}

// Items whose values come to 0.00 leave nothing to carry the order's surcharge or freight: the
// document would total 0.00 and the charge would be paid back as change.
void ValidarCobrancaSobreItens(const std::vector<ValoresItem>& valores, double acrescimo, double frete) {
    Moeda vProd;
    for (const ValoresItem& v : valores) vProd += v.vProd;
    // The check runs only when the item values add up to exactly zero. Otherwise the surcharge and
    // freight have items to be apportioned over.
    if (vProd != Moeda{}) return;
    for (const auto& [chave, valor] :
         {std::pair{"valor_acrescimo", acrescimo}, std::pair{"valor_frete", frete}}) {
        const Moeda cobrado = MoedaEmCentavos(valor);
        if (cobrado > Moeda{}) {
            Recusar(fmt::format("pedido.{}: {} cobrado sobre itens de valor total 0.00", chave,
                                FormatarCentavos(cobrado)));
        }
    }
}

// No NFC-e may pass the state's highest total, whoever the buyer (rule 780).
void ValidarLimiteTotalNFCe(Moeda totalDocumento, Moeda limite) {
    // A total equal to the limit is accepted, and only a strictly larger one is refused.
    if (totalDocumento <= limite) return;
    Recusar(fmt::format("pedido: NFC-e de {} passa do limite de {} por documento (LimiteTotalNFCe)",
                        FormatarCentavos(totalDocumento), FormatarCentavos(limite)));
}

// An NFC-e above the limit must name its buyer (CPF or CNPJ), or the tax authority rejects it.
void ValidarLimiteSemDestinatario(const Carrinho& carrinho, Moeda totalDocumento, Moeda limite) {
    if (totalDocumento <= limite) return;
    // Any non-empty "cpf" satisfies this check, because its validity was already checked by
    // ValidarDocumentoCliente earlier in ValidarPedido.
    if (carrinho.TemCliente && !SomenteAlfanumericos(carrinho.cliente.cpf).empty()) return;
    Recusar(fmt::format("cliente.cpf: NFC-e de {} passa de {} e exige o CPF ou CNPJ do comprador",
                        FormatarCentavos(totalDocumento), FormatarCentavos(limite)));
}

// The address elements the layout requires, with their shortest length.
struct CampoEndereco {
    const char* chave;
    std::string EnderecoEntrega::*campo;
    std::size_t minimo;
};
// Each entry pairs the message key with a pointer to the member of EnderecoEntrega and the fewest
// characters it needs after fitting.
constexpr CampoEndereco kCamposEndereco[] = {{"logradouro", &EnderecoEntrega::logradouro, 2},
                                             {"numero", &EnderecoEntrega::numero, 1},
                                             {"bairro", &EnderecoEntrega::bairro, 2},
                                             {"municipio", &EnderecoEntrega::municipio, 2}};

void ValidarEndereco(const Carrinho& carrinho) {
    const EnderecoEntrega& endereco = carrinho.endereco_entrega;
    for (const CampoEndereco& campo : kCamposEndereco) {
        // The length is measured after fitting, so text that fitting drops does not count. For
        // example, a municipality made of emoji only, or of a single letter between blanks, is
        // refused.
        const std::string texto = AjustarTextoLeiaute(endereco.*campo.campo, 60, true);
        if (CaracteresUTF8(texto) < campo.minimo) {
            Recusar(fmt::format("endereco_entrega.{}: obrigatório na entrega, com ao menos {} caractere{}",
                                campo.chave, campo.minimo, campo.minimo > 1 ? "s" : ""));
        }
    }
    const std::string& uf = endereco.uf;
    // The state is normalized before it is looked up, so " sp " passes. The refusal echoes the
    // value as received, fitted to 10 characters.
    if (!UFValida(SiglaUF(uf))) {
        Recusar(fmt::format("endereco_entrega.uf: '{}' não é a sigla de um estado",
                            AjustarTextoLeiaute(uf, 10, false)));
    }
}

}  // namespace

int MaximoItens(int Modelo) {
    // Every model other than 65 gets the CF-e limits.
    return Modelo == kModeloNFCe ? 990 : 500;
}

int MaximoPagamentos(int Modelo) {
    return Modelo == kModeloNFCe ? 100 : 10;
}

Moeda ValorProdutoDocumento(double Quantidade, double ValorUnitario, int Modelo) {
    if (Modelo == kModeloNFCe) {
        // NFC-e: the quantity is first passed through Moeda::DeDouble, as its document holds it,
        // and then multiplied by the unrounded unit price and rounded to the cent.
        return MoedaEmCentavos(Moeda::DeDouble(Quantidade).ParaDouble() * ValorUnitario);
    }
    // CF-e: both factors are formatted as the XML writes them (FormatarDecimalXML) and read back
    // with std::stod. The product is then taken of exactly the numbers the device receives.
    const double quantidade = std::stod(FormatarDecimalXML(Quantidade, 4, 4));
    const double unitario = std::stod(FormatarDecimalXML(ValorUnitario, 2, 3));
    return MoedaEmCentavos(quantidade * unitario);
}

std::vector<ValoresItem> ValoresItensDocumento(const Carrinho& carrinho, int Modelo) {
    std::vector<Moeda> produtos;
    for (const ItemPedido& item : carrinho.itens) {
        produtos.push_back(ValorProdutoDocumento(item.quantidade.Real, item.valor_unitario.Real, Modelo));
    }
    // Freight is apportioned only for an NFC-e with a delivery address. A CF-e, or an NFC-e
    // without an address, gets no freight shares.
    const bool comFrete = Modelo == kModeloNFCe && !carrinho.SemEndereco;
    return CalcularValoresItens(carrinho, produtos, comFrete);
}

std::string RotuloItem(std::size_t indice) {
    return fmt::format("Item {}", indice + 1);
}

void ValidarPedido(const Carrinho& carrinho, int Modelo, const std::string& EmitCNPJ,
                   Moeda LimiteNFCeSemDestinatario, Moeda LimiteTotalNFCe) {
    const std::vector<ItemPedido>& itens = carrinho.itens;
    if (itens.empty()) Recusar("itens: o pedido não tem itens");
    if (static_cast<int>(itens.size()) > MaximoItens(Modelo)) {
        Recusar(fmt::format("itens: {} itens, o documento aceita até {}", itens.size(), MaximoItens(Modelo)));
    }
    // Every item is checked before any amount is computed, so the first bad item stops the order
    // with its own label.
    for (std::size_t i = 0; i < itens.size(); ++i) ValidarItem(itens[i], i);
    ValorMonetario(carrinho.pedido.total_itens, "pedido.total_itens");
    ValorMonetario(carrinho.pedido.valor_desconto, "pedido.valor_desconto");
    const double acrescimo = ValorMonetario(carrinho.pedido.valor_acrescimo, "pedido.valor_acrescimo");
    const double frete = ValorMonetario(carrinho.pedido.valor_frete, "pedido.valor_frete");

    // CalcularValoresItens can throw here when an item's own discount passes its value, or the
    // order discount passes what the items have. That exception becomes the refusal.
    const std::vector<ValoresItem> valores = ValoresItensDocumento(carrinho, Modelo);
    ValidarTotais(valores);
    ValidarCobrancaSobreItens(valores, acrescimo, frete);
    // Payments are measured against the apportioned document total, not against the order's
    // "total_itens".
    ValidarPagamentos(carrinho, Modelo, TotalItens(valores));
    ValidarDocumentoCliente(carrinho, EmitCNPJ);
    // Both NFC-e limits use the same apportioned total. The absolute limit is checked before the
    // limit that requires a named buyer.
    if (Modelo == kModeloNFCe) {
        ValidarLimiteTotalNFCe(TotalItens(valores), LimiteTotalNFCe);
        ValidarLimiteSemDestinatario(carrinho, TotalItens(valores), LimiteNFCeSemDestinatario);
    }
    if (Modelo == kModeloNFCe && !carrinho.SemEndereco) ValidarEndereco(carrinho);
}

}  // namespace vorn
