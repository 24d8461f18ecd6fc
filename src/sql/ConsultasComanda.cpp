/*
 * Keeps the raw texts of four tab reads, with row limits written as engine-neutral markers {TOP n}
 * and {LIMIT n}, together with ApplyRowLimits, which turns such a text into the form one engine
 * runs. ReadMarker parses one marker and rejects a malformed one. ApplyRowLimits copies the text
 * between markers unchanged and, for each marker, either writes it without braces or drops it
 * together with a blank before it. A text with markers has to go through ApplyRowLimits before it
 * runs, since the braces are not SQL.
 */
#include "sql/ConsultasComanda.h"

#include <cctype>
#include <stdexcept>

namespace vorn::sql {

// The promotional price counts when it is above 0, its start date is set (after the zero date) and
// reached, and its end date is not passed or not set.
const std::string_view SQL_MostrarComandasAbertas = R"SQL(
SELECT CMD_NOTA.DOCUMENTO AS DOCUMENTO, CMD_NOTA.NUM_COMANDA AS NUM_COMANDA, CMD_NOTA.DATA AS DATA,
CMD_NOTA.MESA AS MESA, CMD_NOTA.CONTATO AS CONTATO, CMD_NOTA.CNPJ_CPF AS CNPJ_CPF,
Max(CMD_NOTA.HORA) AS HORA, Count(CMD_ITEM.AUTONUM) AS QtdeItens,
ROUND(Sum(CMD_ITEM.VLR_QTDE *
case when (PRODUTO.VLR_PRECO_PROMOCAO > 0 and PRODUTO.DATA_PROM_INICIAL > '1900-01-01 00:00:00'
  and getdate() >= PRODUTO.DATA_PROM_INICIAL
  and (getdate() <= PRODUTO.DATA_PROM_FINAL or PRODUTO.DATA_PROM_FINAL is null)) then PRODUTO.VLR_PRECO_PROMOCAO
else PRODUTO.VLR_PRECO
end), 2) AS Total
FROM (CMD_NOTA INNER JOIN CMD_ITEM ON CMD_NOTA.DOCUMENTO = CMD_ITEM.DOCUMENTO)
INNER JOIN
PRODUTO ON CMD_ITEM.COD_PROD = PRODUTO.COD_PROD
WHERE coalesce(CMD_ITEM.CHK_CANCELADO, 'F') = 'F' AND
(CMD_NOTA.CHK_BAIXA = 'F') AND
(CMD_ITEM.CHK_BAIXA = 'F')
GROUP BY CMD_NOTA.DOCUMENTO, CMD_NOTA.NUM_COMANDA, CMD_NOTA.DATA, CMD_NOTA.MESA, CMD_NOTA.CONTATO, CMD_NOTA.CNPJ_CPF
ORDER BY DOCUMENTO DESC
)SQL";

// Reads up to 100 open, uncancelled items of open documents, ordered by table, tab and item.
// VLR_PRECO is the product's list price and VLR_PRECO_CMD the price stored on the item. Both
// markers are present because the engines put the limit in different places.
const std::string_view SQL_MostrarComandasItens = R"SQL(
SELECT {TOP 100} CMD_ITEM.AUTONUM AS AUTONUM, CMD_NOTA.DOCUMENTO AS DOCUMENTO, CMD_NOTA.NUM_COMANDA AS NUM_COMANDA,
CMD_NOTA.DATA AS DATA, CMD_NOTA.HORA AS HORA, CMD_ITEM.NUM_ITEM AS NUM_ITEM, CMD_ITEM.COD_PROD AS COD_PROD,
PRODUTO.DESCRICAO AS DESCRICAO, PRODUTO.VLR_PRECO AS VLR_PRECO, PRODUTO.FLG_UNIDADE_VENDA AS FLG_UNIDADE_VENDA,
CMD_ITEM.VLR_QTDE AS VLR_QTDE, CMD_ITEM.VLR_PRECO AS VLR_PRECO_CMD, CMD_ITEM.ACRESCIMO AS ACRESCIMO,
CMD_NOTA.MESA AS MESA, CMD_ITEM.OBS AS OBS, CMD_ITEM.STS_IMP_ITENS AS STS_IMP_ITENS,
CMD_ITEM.VLR_TOTAL AS VLR_TOTAL, CMD_ITEM.COD_VEND AS COD_VEND
FROM (CMD_NOTA INNER JOIN CMD_ITEM ON CMD_NOTA.DOCUMENTO = CMD_ITEM.DOCUMENTO)
INNER JOIN
PRODUTO ON CMD_ITEM.COD_PROD = PRODUTO.COD_PROD
WHERE (CMD_NOTA.CHK_BAIXA = 'F') AND
(CMD_ITEM.CHK_BAIXA = 'F') AND
coalesce(CMD_ITEM.CHK_CANCELADO, 'F') = 'F'
ORDER BY CMD_NOTA.MESA, CMD_NOTA.NUM_COMANDA, CMD_ITEM.AUTONUM {LIMIT 100}
)SQL";

// The store row is COD_LOJA = 1, the key of LOJA: max() reads its one value on both engines.
const std::string_view SQL_ImprimirComanda = R"SQL(
SELECT
(SELECT max(NOME_REDUZIDO) FROM LOJA WHERE COD_LOJA = 1) AS NOME_LOJA,
(SELECT max(TELEFONE) FROM LOJA WHERE COD_LOJA = 1) AS TELEFONE,
N.MESA AS MESA,
N.DATA AS DATA,
I.HORA AS HORA_ITEM,
P.COD_PROD AS COD_PROD,
P.DESCRICAO AS DESCRICAO,
P.FLG_UNIDADE_VENDA AS UNIDADE,
I.NUM_COMANDA AS NUM_COMANDA,
I.OBS AS OBS,
I.VLR_QTDE AS VLR_QTDE,
I.NUM_ITEM AS NUM_ITEM,
I.VLR_PRECO AS VLR_PRECO,
I.VLR_TOTAL AS VLR_TOTAL,
I.COD_VEND AS COD_VEND,
(SELECT max(NOME) FROM FUNCIONARIO WHERE COD_FUNC = I.COD_VEND) AS NOME_FUNC
FROM (CMD_NOTA N INNER JOIN CMD_ITEM I ON N.DOCUMENTO = I.DOCUMENTO) INNER JOIN PRODUTO P ON I.COD_PROD = P.COD_PROD
WHERE I.DOCUMENTO = :pDOC AND (I.CHK_CANCELADO = 'F' OR I.CHK_CANCELADO IS NULL)
ORDER BY I.AUTONUM DESC
)SQL";

// The printer of an item: the list's active entry for its department and sub-department beats the
// entry for its department alone, which beats the list's catch-all entry (both codes NULL; NULLs sort
// last in descending order on both engines).
const std::string_view SQL_ImprimirCozinha = R"SQL(
SELECT
(SELECT max(NOME_REDUZIDO) FROM LOJA WHERE COD_LOJA = 1) AS NOME_LOJA,
(SELECT max(TELEFONE) FROM LOJA WHERE COD_LOJA = 1) AS TELEFONE,
N.MESA AS MESA,
N.DATA AS DATA,
N.HORA AS HORA_CMD,
I.HORA AS HORA_ITEM,
P.COD_PROD AS COD_PROD,
P.DESCRICAO AS DESCRICAO,
P.FLG_UNIDADE_VENDA AS UNIDADE,
I.NUM_COMANDA AS NUM_COMANDA,
I.OBS AS OBS,
I.VLR_QTDE AS VLR_QTDE,
I.NUM_ITEM AS NUM_ITEM,
I.VLR_PRECO AS VLR_PRECO,
I.VLR_TOTAL AS VLR_TOTAL,
I.COD_VEND AS COD_VEND,
(SELECT max(NOME) FROM FUNCIONARIO WHERE COD_FUNC = I.COD_VEND) AS NOME_FUNC,
P.COD_DEPART AS COD_DEPART,
P.COD_SUBDEPART AS COD_SUBDEPART,
(SELECT {TOP 1} ci.PORTA_IMPRESSAO
   FROM CMD_LISTA_IMPRESSAO_ITEM clii INNER JOIN CMD_IMPRESSAO ci ON clii.COD_IMP = ci.COD_IMP
  WHERE (clii.COD_LISTA = :p2)
    AND (clii.COD_DEPART = P.COD_DEPART OR clii.COD_DEPART IS NULL)
    AND (clii.COD_SUBDEPART = P.COD_SUBDEPART OR clii.COD_SUBDEPART IS NULL)
    AND (coalesce(clii.CHK_ATIVO, 'T') <> 'F')
  ORDER BY clii.COD_LISTA DESC, clii.COD_DEPART DESC, clii.COD_SUBDEPART DESC {LIMIT 1}) AS PORTA_IMPRESSAO
FROM (CMD_NOTA N INNER JOIN CMD_ITEM I ON N.DOCUMENTO = I.DOCUMENTO) INNER JOIN PRODUTO P ON I.COD_PROD = P.COD_PROD
WHERE I.DOCUMENTO = :p1 AND (I.CHK_CANCELADO = 'F' OR I.CHK_CANCELADO IS NULL)
AND (I.STS_IMP_ITENS = 'F' OR I.STS_IMP_ITENS IS NULL)
ORDER BY PORTA_IMPRESSAO
)SQL";

namespace {

// Reads "{KEYWORD n}" at `pos` (which holds '{'); returns the keyword and the count, and moves `pos`
// past the closing brace.
struct Marker {
  // Both fields are views into the caller's text and stay valid only while that text lives.
  // keyword is TOP or LIMIT, and count is 1 to 9 decimal digits, kept as text and never converted.
  std::string_view keyword;
  std::string_view count;
};

// Example: in "SELECT {TOP 100} X" with pos 7, close is 15 and inner is "TOP 100", which splits at
// 3 into "TOP" and "100"; pos becomes 16. A marker without '}' or without a space throws, and so
// does one whose count has a second space, as in "{TOP  100}".
Marker ReadMarker(std::string_view text, std::size_t& pos) {
  const std::size_t close = text.find('}', pos);
  if (close == std::string_view::npos) throw std::invalid_argument("row-limit marker without '}'");
  const std::string_view inner = text.substr(pos + 1, close - pos - 1);
  const std::size_t space = inner.find(' ');
  if (space == std::string_view::npos) throw std::invalid_argument("row-limit marker without a count");
  Marker m{inner.substr(0, space), inner.substr(space + 1)};
  // The keywords match case-sensitively, so "{top 1}" is rejected. Any count that is empty, longer
  // than 9 characters or not all digits fails as well.
  const bool digits = !m.count.empty() && m.count.size() <= 9 &&
                      m.count.find_first_not_of("0123456789") == std::string_view::npos;
  if ((m.keyword != "TOP" && m.keyword != "LIMIT") || !digits) {
    throw std::invalid_argument("unknown row-limit marker");
  }
  pos = close + 1;
  return m;
}

}  // namespace

// Every '{' must open a valid marker, otherwise the call throws std::invalid_argument and returns
// nothing, so a literal brace anywhere in a statement's text makes it unusable here. Text without
// braces comes back unchanged.
std::string ApplyRowLimits(std::string_view text, Engine engine) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t open = text.find('{', pos);
    if (open == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, open - pos));
    pos = open;
    const Marker m = ReadMarker(text, pos);
    // TOP is kept only for SqlServer and LIMIT only for any other engine, so each text keeps
    // exactly one of its paired markers.
    const bool wanted = (m.keyword == "TOP") == (engine == Engine::SqlServer);
    // A dropped marker takes the blank before it only when the next character is the end, a blank,
    // a newline or ')'. For example, on SqlServer "DESC {LIMIT 1}) AS" becomes "DESC) AS", and on
    // another engine "SELECT {TOP 100} CMD" becomes "SELECT CMD".
    if (wanted) {
      out.append(m.keyword);
      out.push_back(' ');
      out.append(m.count);
    } else if (!out.empty() && out.back() == ' ' &&
               (pos == text.size() || text[pos] == ' ' || text[pos] == '\n' || text[pos] == ')')) {
      out.pop_back();  // no stray blank where a marker vanished
    }
  }
  return out;
}

}  // namespace vorn::sql
