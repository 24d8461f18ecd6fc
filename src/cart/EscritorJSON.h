// A small ordered JSON value for replies whose objects repeat a name (the values object of the
// synthetic pre-closing carries "vlr_vale" twice) or embed JSON text made elsewhere (XML as JSON
// keeps repeated sibling names): nlohmann's ordered_json keeps one pair per name, so such replies are
// built with this value and written as text.
//
// Objects keep their pairs in the order they were added, a repeated name included; strings are
// escaped as nlohmann writes them (UTF-8 kept, invalid bytes replaced). Text() is compact, like
// ordered_json::dump(), so a reply without repeated names reads byte for byte as ordered_json would
// write it. A plain value type; no sharing, no locks.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/unJSONUtils.h"

namespace vorn {

class TJSONOrdenado {
  public:
    // A JSON string.
    TJSONOrdenado(std::string Texto);
    TJSONOrdenado(const char* Texto) : TJSONOrdenado(std::string(Texto)) {}

    static TJSONOrdenado Objeto();
    static TJSONOrdenado Array();
    // JSON text written elsewhere, put in as it is (the caller answers for its syntax).
    static TJSONOrdenado Bruto(std::string TextoJSON);
    // The value of an nlohmann JSON value.
    static TJSONOrdenado De(const TJSONValor& Valor);

    // Object: appends a pair; a name already there stays, the new pair comes after it.
    TJSONOrdenado& Par(std::string Nome, TJSONOrdenado Valor);
    // Array: appends an element.
    TJSONOrdenado& Acrescentar(TJSONOrdenado Valor);

    std::size_t Tamanho() const;  // pairs of an object, elements of an array
    std::string Texto() const;

  private:
    enum class TTipo { Texto, Bruto, Objeto, Array };
    TJSONOrdenado(TTipo Tipo, std::string Texto) : tipo_(Tipo), texto_(std::move(Texto)) {}
    void Escrever(std::string& Saida) const;

    TTipo tipo_;
    std::string texto_;               // Texto: the string; Bruto: the JSON text
    std::vector<std::string> nomes_;  // Objeto: the names, one per element
    std::vector<TJSONOrdenado> elementos_;
};

// The error reply of a read, [{"Erro": Mensagem}], as text.
std::string RespostaErroJSONTexto(const std::string& Mensagem);

}  // namespace vorn
