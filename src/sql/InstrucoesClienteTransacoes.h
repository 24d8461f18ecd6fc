// Statements of the client credit check and the payment transactions of the cart module: the
// client, its open term sales, invoices and account book, and the payment sessions of a tab or a
// sale. Every value is a bound parameter.
#pragma once

#include "sql/Instrucao.h"

namespace vorn::sql::transacoes {

// The client of a CPF/CNPJ as stored.
inline constexpr TInstrucao ClientePorDocumento{
    "S79", "select cod_cli as cod_cli from cliente where cnpj_cpf = :cnpj_cpf"};
// The emission date of the client's oldest open term sale (null when none).
inline constexpr TInstrucao VendaPrazoMaisAntiga{
    "S80",
    "select min(DATA_EMISSAO) as data_emissao from VND_NOTA where COD_CLI = :cod_cli and FLG_FORMA_PAG = 'P' "
    "and DATA_PAG is null and DATA_CANCEL is null"};
// The client's row with its client password.
inline constexpr TInstrucao ClienteComSenha{
    "S81",
    "select C.*, S.senha as senha from CLIENTE C left join SENHA S on C.cod_cli = S.codigo and "
    "S.flg_origem = 'C' where C.COD_CLI = :cod_cli"};
// The balance: open term sales up to a day, open invoices (every row), the open account book and the
// payments of the invoices being settled in the store.
inline constexpr TInstrucao SomaVendasPrazo{
    "S82",
    "select sum(VLR_TOTAL) as soma from VND_NOTA where COD_CLI = :cod_cli and CHK_CUPOM_EXCLUIDO <> 'T' and "
    "FLG_FORMA_PAG = 'P' and DATA_PAG is null and DATA_EMISSAO <= :data"};
inline constexpr TInstrucao FaturasAbertas{
    "S83",
    "select sum(VLR_VALOR) as vlr_valor, sum(VLR_PAGTO) as vlr_pagto from FATURA where COD_CLI = :cod_cli "
    "and PAGAMENTO is null and CHK_FAT_BAIXADA = 'F'"};
inline constexpr TInstrucao SomaCaderneta{
    "S84",
    "select sum(VALOR) as soma from CADERNETA where COD_CLI = :cod_cli and CHK_BAIXA is null and "
    "FLG_ORIGEM = 'C'"};
inline constexpr TInstrucao PagamentosFaturasBaixando{
    "S85",
    "select sum(coalesce(VLR_PAGTO, 0)) as vlr_pagto from FATURA where COD_LOJA = 1 and COD_CLI = :cod_cli "
    "and PAGAMENTO is null and CHK_FAT_BAIXADA = 'C'"};

// The newest payment session of a tab that is not cancelled.
inline constexpr TInstrucao SessaoComanda{
    "S86",
    "select num_sessao as sessao from CMD_TRANSACAO where id = (select max(id) from CMD_TRANSACAO where "
    "NUM_COMANDA = :num_comanda and coalesce(chk_oper_cancelada, 'F') = 'F')"};
// The order id of the newest pending document of a sale: the payment session of the sale.
inline constexpr TInstrucao SessaoCupom{
    "S87",
    "select id as sessao from nfe_documento_eletronico where autonum = (select max(autonum) from "
    "nfe_documento_eletronico where cod_vnd_nota = :cod_vnd_nota)"};
// The tabs of a payment session and the card data of its fiscal document.
inline constexpr TInstrucao ComandasDaSessao{
    "S86",
    "select ct.num_comanda as num_comanda, ct.documento as documento, cn.chk_baixa as chk_baixa from "
    "CMD_TRANSACAO ct inner join CMD_NOTA cn on ct.documento = cn.documento where ct.num_sessao = :sessao"};
inline constexpr TInstrucao DocumentoDaSessao{
    "S86",
    "select cod_vnd_nota as cod_vnd_nota, cod_fun as cod_fun, id as id, data_resposta as data_resposta, "
    "status_envio as status_envio, nf_chave as nf_chave, bandeira as bandeira, flg_dc as flg_dc, nsu as nsu, "
    "autorizacao as autorizacao from nfe_documento_eletronico where id = :sessao"};

inline constexpr TInstrucao Todas[] = {ClientePorDocumento,       VendaPrazoMaisAntiga, ClienteComSenha,
                                       SomaVendasPrazo,           FaturasAbertas,       SomaCaderneta,
                                       PagamentosFaturasBaixando, SessaoComanda,        SessaoCupom,
                                       ComandasDaSessao,          DocumentoDaSessao};

}  // namespace vorn::sql::transacoes
