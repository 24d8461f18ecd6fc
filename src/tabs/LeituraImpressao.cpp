/*
 * Reads the printing data of a comanda through TConexaoBanco: its document number, the rows of a
 * comanda or kitchen ticket, the keys of pending kitchen items and the printer settings. Each
 * query result is mapped column by column into TLinhaTicket or TConfiguracaoImpressora. Null or
 * non-numeric values become 0 or empty text, and dates become Brazilian text forms. LinhasComanda
 * and LinhasCozinha both pass their results through LinhasTicket.
 */
#include "tabs/LeituraImpressao.h"

#include <string>
#include <utility>

#include "connections/unPadraoConexao.h"
#include "core/FormatosBR.h"
#include "sql/ConsultasComanda.h"
#include "sql/Impressao.h"

namespace vorn {

namespace {

// dd/mm/yyyy, as CONVERT(VARCHAR(10), x, 103) gives it; empty for NULL.
std::string DataTicket(const db::Value& valor) {
    const auto d = valor.toDateTime();
    // A value that gives no date is passed on in its text form unchanged.
    if (!d) return valor.toText();
    return FormatarDataBR(*d);
}

// hh:mm, as CONVERT(VARCHAR(5), x, 108) gives it; empty for NULL.
std::string HoraTicket(const db::Value& valor) {
    const auto d = valor.toDateTime();
    // Text is cut to its first five characters, e.g. 14:32:10 gives 14:32.
    if (!d) return valor.toText().substr(0, 5);
    return FormatarHoraBR(*d).substr(0, 5);
}

// An integer column of the printing reads; null (or no number) as 0.
int InteiroImpressao(const db::Value& valor) {
    // The 64-bit value is narrowed to int.
    return static_cast<int>(valor.toInt64().value_or(0));
}

}  // namespace

int RetornarDocumento(int num_comanda, TConexaoBanco& Conexao) {
    const db::Result documento =
        Conexao.Consultar(sql::impressao::RetornarDocumento, {{"num_comanda", num_comanda}});
    // No row gives 0; a NULL maxDoc also gives 0, through InteiroImpressao.
    if (documento.empty()) return 0;
    return InteiroImpressao(documento.at(0, "maxDoc"));
}

std::vector<TLinhaTicket> LinhasComanda(int documento, TConexaoBanco& Conexao) {
    return LinhasTicket(Conexao.Consultar(sql::SQL_ImprimirComanda, {{"pDOC", documento}}));
}

std::vector<TLinhaTicket> LinhasCozinha(int documento, int cod_lista, TConexaoBanco& Conexao) {
    return LinhasTicket(Conexao.Consultar(sql::SQL_ImprimirCozinha, {{"p1", documento}, {"p2", cod_lista}}));
}

std::vector<std::int64_t> ItensCozinhaPendentes(int documento, TConexaoBanco& Conexao) {
    const db::Result itens =
        Conexao.Consultar(sql::impressao::ItensCozinhaPendentes, {{"documento", documento}});
    std::vector<std::int64_t> chaves;
    chaves.reserve(itens.rowCount());
    for (std::size_t i = 0; i < itens.rowCount(); ++i)
        chaves.push_back(itens.at(i, "AUTONUM").toInt64().value_or(0));
    return chaves;
}

std::vector<TLinhaTicket> LinhasTicket(const db::Result& Consulta) {
    // Returns nullptr when the result lacks the column, so queries with and without HORA_CMD or
    // PORTA_IMPRESSAO share this parser; every other column is read through at.
    const auto opcional = [&Consulta](std::size_t linha, const char* coluna) -> const db::Value* {
        const auto indice = Consulta.columnIndex(coluna);
        return indice ? &Consulta.rows()[linha][*indice] : nullptr;
    };
    std::vector<TLinhaTicket> linhas;
    for (std::size_t i = 0; i < Consulta.rowCount(); ++i) {
        const auto v = [&](const char* coluna) -> const db::Value& { return Consulta.at(i, coluna); };
        TLinhaTicket l;
        l.NOME_LOJA = v("NOME_LOJA").toText();
        l.TELEFONE = v("TELEFONE").toText();
        l.MESA = InteiroImpressao(v("MESA"));
        l.DATA = DataTicket(v("DATA"));
        if (const db::Value* hora = opcional(i, "HORA_CMD")) l.HORA_CMD = HoraTicket(*hora);
        l.HORA_ITEM = HoraTicket(v("HORA_ITEM"));
        l.COD_PROD = v("COD_PROD").toText();
        l.DESCRICAO = v("DESCRICAO").toText();
        l.NUM_COMANDA = v("NUM_COMANDA").toText();
        l.OBS = v("OBS").toText();
        // Amounts with no number become 0.
        l.VLR_QTDE = v("VLR_QTDE").toDouble().value_or(0);
        l.VLR_PRECO = v("VLR_PRECO").toDouble().value_or(0);
        l.VLR_TOTAL = v("VLR_TOTAL").toDouble().value_or(0);
        l.NOME_FUNC = v("NOME_FUNC").toText();
        if (const db::Value* porta = opcional(i, "PORTA_IMPRESSAO")) l.PORTA_IMPRESSAO = porta->toText();
        linhas.push_back(std::move(l));
    }
    return linhas;
}

std::vector<TConfiguracaoImpressora> LerConfiguracoesImpressoras(TConexaoBanco& Conexao) {
    const db::Result configuracoes = Conexao.Consultar(sql::impressao::ConfigurarImpressorasBD);
    std::vector<TConfiguracaoImpressora> lidas;
    lidas.reserve(configuracoes.rowCount());
    for (std::size_t i = 0; i < configuracoes.rowCount(); ++i) {
        const auto v = [&](const char* coluna) -> const db::Value& { return configuracoes.at(i, coluna); };
        TConfiguracaoImpressora c;
        c.PORTA_IMPRESSAO = v("PORTA_IMPRESSAO").toText();
        c.COLUNAS = InteiroImpressao(v("COLUNAS"));
        c.ESP_RODAPE = InteiroImpressao(v("ESP_RODAPE"));
        c.FONTE_NOME = v("FONTE_NOME").toText();
        c.FONTE_TAMANHO = InteiroImpressao(v("FONTE_TAMANHO"));
        c.FONTE_ESTILO = v("FONTE_ESTILO").toText();
        lidas.push_back(std::move(c));
    }
    return lidas;
}

}  // namespace vorn
