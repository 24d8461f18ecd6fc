// A cart order as the fiscal documents read it: its parts as plain records, filled once from the
// order's JSON where the cart is built (MontarCarrinho, cart/unCarrinho.h). Nothing here knows
// JSON: every value is kept in each form the validation and the document builders use.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vorn {

// One value of the order as the client sent it.
struct ValorPedido {
    bool Presente = false;  // the key is there (null included)
    bool Cadeia = false;    // sent as a JSON string
    // Own text: a string's content, a number's digits, "true" / "false"; empty when absent, null,
    // an object or an array.
    std::string Texto;
    // As the validation reads a number: absent, null or a blank text is 0; a number, or a text with
    // "." or "," as the decimal separator, its value; anything else (or a value that is not finite)
    // nullopt.
    std::optional<double> Numero = 0.0;
    // As the document builders read a number: what cannot be read is 0.
    double Real = 0.0;
    // As the builders read an integer: a whole number in the int range, else 0.
    int Inteiro = 0;

    bool operator==(const ValorPedido&) const = default;
};

// The order header ("pedido").
struct CabecalhoPedido {
    std::string id;
    std::string cod_fun;
    ValorPedido numero;  // the delivery number
    std::string info_complementar;
    ValorPedido total_itens;
    ValorPedido valor_desconto;
    ValorPedido valor_acrescimo;
    ValorPedido valor_frete;

    bool operator==(const CabecalhoPedido&) const = default;
};

// One element of "itens".
struct ItemPedido {
    bool Objeto = false;  // the element is a JSON object; otherwise every value is absent
    std::string codigo;
    std::string codigo_barras;
    ValorPedido quantidade;
    ValorPedido valor_unitario;
    ValorPedido valor_desconto;
    ValorPedido valor_acrescimo;

    bool operator==(const ItemPedido&) const = default;
};

// One element of "forma_pag".
struct FormaPagamento {
    bool Objeto = false;  // the element is a JSON object; otherwise every value is absent
    ValorPedido id_forma;
    ValorPedido valor_forma;

    bool operator==(const FormaPagamento&) const = default;
};

// The customer ("cliente").
struct ClientePedido {
    std::string codigo;
    std::string cpf;  // CPF or CNPJ, as sent
    std::string nome;
    std::string email;

    bool operator==(const ClientePedido&) const = default;
};

// The delivery address ("endereco_entrega").
struct EnderecoEntrega {
    std::string logradouro;
    std::string numero;
    std::string complemento;
    std::string bairro;
    std::string municipio;
    std::string uf;
    ValorPedido cep;  // a number, or a text whose digits are the code

    bool operator==(const EnderecoEntrega&) const = default;
};

// The card payment's data ("info_cartao").
struct InfoCartao {
    std::string tipo_cartao;
    std::string bandeira;
    std::string cod_rede;
    std::string flg_dc;
    std::string nsu;
    std::string rede_adquirente;
    std::string autorizacao;
    std::string parcelas;
    std::string cnpj_adquirente;
    std::string num_cartao;

    bool operator==(const InfoCartao&) const = default;
};

// The parts of one order (PedidoJSON). A part the order lacks is left empty.
struct Carrinho {
    CabecalhoPedido pedido;
    ClientePedido cliente;
    EnderecoEntrega endereco_entrega;
    std::vector<ItemPedido> itens;
    std::vector<FormaPagamento> forma_pag;
    InfoCartao info_cartao;
    std::optional<std::string> json_config;  // compact JSON text, when the order has it
    bool TemPedido = false;                  // "pedido" is present
    bool TemItens = false;                   // "itens" is present
    bool TemCliente = false;                 // "cliente" is present
    bool SemEndereco = false;                // "endereco_entrega" is absent
    bool TemCartao = false;                  // "info_cartao" is present

    bool operator==(const Carrinho&) const = default;
};

}  // namespace vorn
