// Statements of the order follow-up of the cart module: the pending and processed fiscal documents
// (NF-e / NFC-e in NFE_DOCUMENTO_ELETRONICO, CF-e SAT in NFE_SAT_DOCUMENTO), their XML texts and the
// cancellation requests.
//
// The document lists take a checked client condition: the text of the constant, then " WHERE " and
// the condition when there is one, then the order (OrdemDocumentos). The XML lists always take one.
#pragma once

#include "sql/Instrucao.h"

namespace vorn::sql::pedidos {

// The NF-e / NFC-e documents with the sale's total, at most 100.
inline constexpr TInstrucao DocumentosNFe{
    "S59",
    "SELECT {TOP 100} nde.autonum as autonum, nde.id as id, nde.cod_vnd_nota as cod_vnd_nota, "
    "nde.flg_tipo_documento as flg_tipo_documento, nde.cod_fun as cod_fun, nde.cod_cli as cod_cli, "
    "nde.seq_cxa as seq_cxa, nde.data_emissao as data_emissao, nde.data_resposta as data_resposta, "
    "nde.nf_modelo as nf_modelo, nde.nf_serie as nf_serie, nde.nf_numero as nf_numero, nde.nf_chave as "
    "nf_chave, nde.status_envio as status_envio, nde.cod_resposta as cod_resposta, nde.txt_resposta as "
    "txt_resposta, nde.txt_msg_erro as txt_msg_erro, nde.flg_gerar_venda as flg_gerar_venda, "
    "nde.msg_interativa as msg_interativa, nde.chk_assinar as chk_assinar, nde.chk_finalizado as "
    "chk_finalizado, vn.vlr_total as vlr_total "
    "FROM NFE_DOCUMENTO_ELETRONICO nde left join VND_NOTA vn on nde.cod_vnd_nota = vn.cod_vnd_nota "};
// The CF-e SAT documents under the NF-e column names, at most 100.
inline constexpr TInstrucao DocumentosSAT{
    "S60",
    "SELECT {TOP 100} nsd.autonum as autonum, nsd.id as id, nsd.cod_vnd_nota as cod_vnd_nota, nsd.flg_tipo "
    "as flg_tipo_documento, nsd.cod_fun as cod_fun, nsd.cod_cli as cod_cli, nsd.seq_cxa as seq_cxa, "
    "nsd.data_emissao as data_emissao, nsd.data_resposta as data_resposta, '59' as nf_modelo, nsd.nf_chave "
    "as nf_chave, nsd.flg_enviada as status_envio, nsd.cod_resposta as cod_resposta, nsd.resposta as "
    "txt_resposta, nsd.flg_gerar_venda as flg_gerar_venda, nsd.chk_assinar as chk_assinar, "
    "nsd.chk_finalizado as chk_finalizado, 'Erro desconhecido.' as msg_interativa, nsd.sat_serie as "
    "sat_serie, nsd.sat_cfe as sat_cfe, vn.vlr_total as vlr_total FROM NFE_SAT_DOCUMENTO nsd left join "
    "VND_NOTA vn on nsd.cod_vnd_nota = vn.cod_vnd_nota "};
inline constexpr const char* OrdemDocumentos = " ORDER BY autonum desc {LIMIT 100}";

// The XML texts of the documents, at most 100 (the condition follows " WHERE ").
inline constexpr TInstrucao XMLNFe{
    "S61",
    "SELECT {TOP 100} nf_chave as nf_chave, documento_xml_envio as documento_xml_envio, "
    "documento_xml_resposta as documento_xml_resposta, '' as documento_xml FROM NFE_DOCUMENTO_ELETRONICO"};
inline constexpr TInstrucao XMLSAT{
    "S61",
    "SELECT {TOP 100} nf_chave as nf_chave, '' as documento_xml_envio, "
    "'' as documento_xml_resposta, documento_xml as documento_xml FROM NFE_SAT_DOCUMENTO"};
inline constexpr const char* LimiteXML = " {LIMIT 100}";

// The pending cancellation row of an NF-e / NFC-e sale, next to the sale's own row; nothing is
// inserted when a row already has the request's id.
inline constexpr TInstrucao CancelamentoNFe{
    "S62",
    "insert into NFE_DOCUMENTO_ELETRONICO (id, cod_vnd_nota, data_emissao, nf_modelo, cod_fun, "
    "flg_tipo_documento, status_envio) select :id, :cod_vnd_nota, :data_emissao, :nf_modelo, :cod_fun, 'X', "
    "'F' "
    "where not exists (select 1 from NFE_DOCUMENTO_ELETRONICO where id = :id)"};
// The same on SQL Server, where the duplicate test takes an update range lock so that two requests
// with one id cannot both insert (not prepared on SQLite, which has no table hints).
inline constexpr std::string_view CancelamentoNFeSqlServer =
    "insert into NFE_DOCUMENTO_ELETRONICO (id, cod_vnd_nota, data_emissao, nf_modelo, cod_fun, "
    "flg_tipo_documento, status_envio) select :id, :cod_vnd_nota, :data_emissao, :nf_modelo, :cod_fun, 'X', "
    "'F' "
    "where not exists (select 1 from NFE_DOCUMENTO_ELETRONICO with (updlock, holdlock) where id = :id)";

// The access key of a CF-e SAT sale, then the sale's own row turned into a pending cancellation.
inline constexpr TInstrucao ChaveSAT{
    "S63", "select NF_CHAVE from NFE_SAT_DOCUMENTO where COD_VND_NOTA = :cod_vnd_nota"};
inline constexpr TInstrucao CancelamentoSAT{
    "S63",
    "UPDATE NFE_SAT_DOCUMENTO SET id = :id, flg_tipo = 'X', flg_enviada = 'F', cod_resposta = 0, resposta = "
    "'?', "
    "documento_xml = :documento_xml WHERE COD_VND_NOTA = :cod_vnd_nota"};

inline constexpr TInstrucao Todas[] = {DocumentosNFe,   XMLNFe,   XMLSAT,         DocumentosSAT,
                                       CancelamentoNFe, ChaveSAT, CancelamentoSAT};

}  // namespace vorn::sql::pedidos
