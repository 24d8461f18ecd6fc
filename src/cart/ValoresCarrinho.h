// Reading the values that the order, cash and report operations of the cart context take from the
// apps (codes, ids, dates) and running one write of theirs. Shared by the operation groups of
// cart/; raises std::runtime_error with a message for the operation's error reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "cart/EscritorJSON.h"
#include "connections/unPadraoConexao.h"
#include "core/unJSONUtils.h"
#include "fiscal/unModeloNFe.h"
#include "platform/db/Result.h"
#include "platform/db/Value.h"
#include "sql/ComandoSQL.h"

namespace vorn {

// The text of a pair of an app's object, name matched exactly; empty when absent or null.
std::string TextoDoPar(const TJSONValor& Objeto, const char* Nome);

// A code written as an integer (blanks around it ignored); nullopt when empty. Anything else raises
// "<Nome> não é um número inteiro: '<texto>'".
std::optional<std::int64_t> CodigoOpcional(const std::string& Texto, const char* Nome);
// The same, required: empty raises "<Nome> não informado".
std::int64_t CodigoObrigatorio(const std::string& Texto, const char* Nome);

// The day of a moment, at midnight.
TDateTime DiaDe(const DataHoraLocal& Momento);
// "dd/mm/yyyy hh:mm:ss".
std::string DataHoraBR(const DataHoraLocal& Momento);

// A cell as text; NULL as the empty text.
std::string TextoCelula(const db::Result& Linhas, std::size_t Linha, std::string_view Coluna);

// A stored XML as the JSON value of its document element (with the root), written as it is.
// Raises "XML <Descricao> inválido na posição <n>: <reason>" for a text that does not parse.
TJSONOrdenado XMLComoJSON(const std::string& Xml, const std::string& Descricao);

// Runs one statement in a transaction of its own; the rows it changed.
std::int64_t ExecutarContando(TConexaoBanco& Conexao, const TComandoSQL& Comando);

}  // namespace vorn
