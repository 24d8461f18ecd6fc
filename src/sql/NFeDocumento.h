// The processed fiscal documents of the half-year fiscal XML database (nfe_documento), read next to
// the store's sales (vnd_nota). The statements name the table as `nfe_documento`, the way it reads
// on the fiscal database itself; the worker runs them on the store's database with the table's name
// in the half-year database in its place (ComTabelaFiscal: "[db].[dbo].[nfe_documento]" on SQL
// Server, the attached "[db].[nfe_documento]" on SQLite). The app's condition follows the fixed
// one as " AND (<condition>)", then the order.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "sql/Instrucao.h"

namespace vorn::sql::nfedocumento {

inline constexpr std::string_view kTabela = "nfe_documento";

// The sales with the state of their fiscal document: processed ('C', 'F'), the total with surcharge
// and discount, and whether the tax authority cancelled it (a cancellation protocol other than the
// back office's own 'CANC' mark). Joins two databases, so it is run (not only prepared) by the
// tests of the cart operations, on SQLite with the fiscal database attached.
inline constexpr TInstrucao Notas{
    "S97",
    "select vn.cod_vnd_nota as cod_vnd_nota, vn.cod_func as cod_func, "
    "vn.chk_cupom_excluido as chk_cupom_excluido, nd.data_emissao as data_emissao, "
    "(vn.vlr_total + vn.vlr_acrescimo - vn.vlr_desconto) as vlr_total, vn.vlr_acrescimo as vlr_acrescimo, "
    "vn.vlr_desconto as vlr_desconto, vn.vlr_total as vlr_produto, "
    "case when (nd.protocolo_canc is not null and nd.protocolo_canc <> 'CANC') then 'T' else 'F' end "
    "as chk_cancelado_sefaz, nd.flg_enviada as flg_enviada, nd.protocolo_canc as protocolo_canc "
    "from nfe_documento as nd inner join vnd_nota vn on nd.cod_vnd_nota = vn.cod_vnd_nota "
    "where nd.flg_enviada in ('C', 'F')"};

// The XML texts of the processed documents.
inline constexpr TInstrucao XMLs{"S98",
                                 "select cod_vnd_nota as cod_vnd_nota, documento_xml as documento_xml "
                                 "from nfe_documento where flg_enviada in ('C', 'F')",
                                 TBancoInstrucao::XML};

inline constexpr std::string_view kOrdem = " ORDER BY 1 desc";

// The statements the catalogue prepares on the fiscal database's fixture (Notas needs two).
inline constexpr TInstrucao Todas[] = {XMLs};

// `Instrucao` with the fiscal table named `Tabela`.
inline std::string ComTabelaFiscal(const TInstrucao& Instrucao, std::string_view Tabela) {
    std::string texto(Instrucao.Texto);
    const std::string de = "from " + std::string(kTabela);
    const auto posicao = texto.find(de);
    if (posicao == std::string::npos) throw std::logic_error("instrução sem a tabela nfe_documento");
    texto.replace(posicao, de.size(), "from " + std::string(Tabela));
    return texto;
}

}  // namespace vorn::sql::nfedocumento
