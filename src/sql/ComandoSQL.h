// One statement with its bound parameters, as the write operations build them and the connection
// runs them (TConexaoBanco::ExecutarTransacao). Kept apart from the JSON helpers that generate most
// of them, so that code that only runs statements needs no JSON.
#pragma once

#include <string>
#include <vector>

#include "platform/db/Value.h"

namespace vorn {

// The column a parameter of a generated statement is written to or compared with.
struct TParametroColuna {
    std::string Parametro;
    std::string Coluna;
    bool Composto = false;  // the JSON value was an object or a list (bound as an empty text)
};

// One statement with its bound parameters (":name" placeholders in the text). A statement generated
// from client JSON also names its table ("[T]") and the column of every value taken from the JSON,
// so that the values of date columns can be bound as dates (TConexaoBanco::TiparDatas).
struct TComandoSQL {
    std::string Texto;
    db::Params Parametros;
    std::string Tabela{};
    std::vector<TParametroColuna> Colunas{};
};

}  // namespace vorn
