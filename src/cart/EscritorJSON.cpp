/*
 * Builds JSON text from a tree of TJSONOrdenado values. Factories make an empty object or array, a
 * string or pre-written text. Par and Acrescentar append in call order, and Texto walks the tree
 * once into a single string. Only strings and names go through nlohmann's writer, so escaping
 * matches it while pairs keep their order and repeats.
 */
#include "cart/EscritorJSON.h"

#include <stdexcept>

namespace vorn {

namespace {

std::string StringJSON(const std::string& texto) {
    // A compact dump that replaces invalid UTF-8 bytes with the replacement character instead of
    // throwing.
    return TJSONValor(texto).dump(-1, ' ', false, TJSONValor::error_handler_t::replace);
}

}  // namespace

TJSONOrdenado::TJSONOrdenado(std::string Texto) : tipo_(TTipo::Texto), texto_(std::move(Texto)) {}

TJSONOrdenado TJSONOrdenado::Objeto() {
    return TJSONOrdenado(TTipo::Objeto, {});
}

TJSONOrdenado TJSONOrdenado::Array() {
    return TJSONOrdenado(TTipo::Array, {});
}

TJSONOrdenado TJSONOrdenado::Bruto(std::string TextoJSON) {
    return TJSONOrdenado(TTipo::Bruto, std::move(TextoJSON));
}

TJSONOrdenado TJSONOrdenado::De(const TJSONValor& Valor) {
    // The value is dumped at once, so later changes to Valor do not reach the reply.
    return Bruto(Valor.dump(-1, ' ', false, TJSONValor::error_handler_t::replace));
}

TJSONOrdenado& TJSONOrdenado::Par(std::string Nome, TJSONOrdenado Valor) {
    // Calling this on a string, array or raw value is a programming error and raises logic_error,
    // not a reply error.
    if (tipo_ != TTipo::Objeto) throw std::logic_error("TJSONOrdenado::Par fora de um objeto");
    nomes_.push_back(std::move(Nome));
    elementos_.push_back(std::move(Valor));
    return *this;
}

TJSONOrdenado& TJSONOrdenado::Acrescentar(TJSONOrdenado Valor) {
    if (tipo_ != TTipo::Array) throw std::logic_error("TJSONOrdenado::Acrescentar fora de um array");
    elementos_.push_back(std::move(Valor));
    return *this;
}

std::size_t TJSONOrdenado::Tamanho() const {
    return elementos_.size();
}

std::string TJSONOrdenado::Texto() const {
    std::string saida;
    Escrever(saida);
    return saida;
}

void TJSONOrdenado::Escrever(std::string& Saida) const {
    switch (tipo_) {
        case TTipo::Texto:
            Saida += StringJSON(texto_);
            return;
        case TTipo::Bruto:
            // Raw text is copied unchecked, so malformed text makes the whole reply malformed.
            Saida += texto_;
            return;
        case TTipo::Objeto:
            Saida += '{';
            for (std::size_t i = 0; i < elementos_.size(); ++i) {
                // Commas go only between elements, so an empty object writes {} and an empty array
                // writes [].
                if (i > 0) Saida += ',';
                Saida += StringJSON(nomes_[i]);
                Saida += ':';
                elementos_[i].Escrever(Saida);
            }
            Saida += '}';
            return;
        case TTipo::Array:
            Saida += '[';
            for (std::size_t i = 0; i < elementos_.size(); ++i) {
                if (i > 0) Saida += ',';
                elementos_[i].Escrever(Saida);
            }
            Saida += ']';
            return;
    }
}

std::string RespostaErroJSONTexto(const std::string& Mensagem) {
    // For example, "x" gives [{"Erro":"x"}].
    return TJSONOrdenado::Array().Acrescentar(TJSONOrdenado::Objeto().Par("Erro", Mensagem)).Texto();
}

}  // namespace vorn
