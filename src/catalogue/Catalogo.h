// The catalogue workers of the apps: functions over a connection the caller holds (a pooled slot of
// a server class), on the store's products, bar codes, departments, categories and the tables of the
// tab apps (observations, printers, print lists, mobile settings, RFID cards, employees).
//
//  - Reads return an array of row objects (values as texts, null columns as JSON null). `filtro`,
//    when not blank, is a client condition (db::FiltroSeguro). A refused condition ("filtro
//    recusado"), a bad argument or a database failure is raised; the read's row logs it (level 0,
//    its "Erro ao buscar ...: " prefix and the message) and answers the empty array. No reply is
//    ever logged (the employee rows carry passwords). A category read that finds no room for its
//    pictures logs it with kErroBuscarCategorias and raises the http::RequestError to the caller
//    (through DoChamador: no row answers it).
//  - Writes take a JSON array of row objects (column names as keys, plain identifiers; every value
//    bound) and return when all rows were written in one transaction (also for an empty array):
//    the row answers "777". A failure is raised, and the row answers and logs its "Erro ao
//    atualizar ...: " prefix and the message; nothing of a failed request stays.
//
// Thread-safe: the functions keep no state.
#pragma once

#include <string>

#include "core/unFronteira.h"
#include "core/unJSONUtils.h"

namespace vorn {

class TConexaoBanco;

// The error prefixes of the reads and the writes.
inline constexpr const char* kErroBuscarProdutos = "Erro ao buscar produtos: ";
inline constexpr const char* kErroBuscarBarrasVinculadas = "Erro ao buscar barras vinculadas: ";
inline constexpr const char* kErroBuscarDepartamentos = "Erro ao buscar departamentos: ";
inline constexpr const char* kErroBuscarSubDepartamentos = "Erro ao buscar subdepartamentos: ";
inline constexpr const char* kErroBuscarCategorias = "Erro ao buscar categorias: ";
inline constexpr const char* kErroBuscarObservacoes = "Erro ao buscar observações: ";
inline constexpr const char* kErroBuscarListaImpressao = "Erro ao buscar lista de impressão: ";
inline constexpr const char* kErroBuscarListaImpressaoItem = "Erro ao buscar itens da lista de impressão: ";
inline constexpr const char* kErroBuscarConfigMobile = "Erro ao buscar configurações mobile: ";
inline constexpr const char* kErroBuscarFuncionarios = "Erro ao buscar funcionários: ";
inline constexpr const char* kErroBuscarCmdRfid = "Erro ao buscar CMD_RFID: ";
inline constexpr const char* kErroBuscarListaImpressaoDepartamentos =
    "Erro ao buscar departamentos da lista de impressão: ";
inline constexpr const char* kErroAtualizarProduto = "Erro ao atualizar produto: ";
inline constexpr const char* kErroAtualizarCategoria = "Erro ao atualizar categoria: ";
inline constexpr const char* kErroAtualizarObservacoes = "Erro ao atualizar observações: ";
inline constexpr const char* kErroAtualizarImpressoras = "Erro ao atualizar impressoras: ";
inline constexpr const char* kErroAtualizarListaImpressao = "Erro ao atualizar lista de impressão: ";
inline constexpr const char* kErroAtualizarListaImpressaoItem =
    "Erro ao atualizar itens da lista de impressão: ";
inline constexpr const char* kErroAtualizarConfigMobile = "Erro ao atualizar configurações mobile: ";
inline constexpr const char* kErroAtualizarCmdRfid = "Erro ao atualizar CMD_RFID: ";

namespace trabalho {

// --- Reads

// Active products with category and selling price (vlr_preco_real: the promotional price while the
// promotion runs, else the list price). A condition on CODIGO_BARRAS also finds the products whose
// linked bar codes match (those even when they are not active).
TJSONValor GetProdutos(TConexaoBanco& Conexao, const std::string& filtro);
TJSONValor GetBarrasVinculadas(TConexaoBanco& Conexao, const std::string& filtro);
TJSONValor GetDepartamentos(TConexaoBanco& Conexao, const std::string& filtro);
TJSONValor GetSubDepartamentos(TConexaoBanco& Conexao, const std::string& filtro);
// Categories in ORDEM order; the picture as IMAGEM_BASE64 (null when there is none).
TJSONValor GetCategorias(TConexaoBanco& Conexao, const std::string& filtro);
TJSONValor GetObservacoes(TConexaoBanco& Conexao, const std::string& filtro);
TJSONValor GetListaImpressao(TConexaoBanco& Conexao, const std::string& filtro);
TJSONValor GetListaImpressaoItem(TConexaoBanco& Conexao, const std::string& filtro);
TJSONValor GetConfigMobile(TConexaoBanco& Conexao, const std::string& filtro);
// Every column of each employee with its password row (employees without one are left out).
TJSONValor GetFuncionarios(TConexaoBanco& Conexao, const std::string& filtro);
TJSONValor GetCmdRfid(TConexaoBanco& Conexao, const std::string& filtro);
// Per department: sub-departments, and how many of them (and whether the whole department) the
// print list sends to the printer. `cod_lista` and `cod_imp` are whole numbers written as text.
TJSONValor GetListaImpressaoDepartamentos(TConexaoBanco& Conexao, const std::string& cod_lista,
                                          const std::string& cod_imp);

// --- Writes

// Updates products by COD_PROD; a product that does not exist is not created.
void PostProdutos(TConexaoBanco& Conexao, const TJSONValor& jaReq);
// Inserts or updates categories by COD_CATEGORIA; a row without it gets the next code. A non-empty
// IMAGEM_BASE64 (Base64 text) is stored as the picture's bytes in IMAGEM; a text that is not Base64
// is refused.
void PostCategorias(TConexaoBanco& Conexao, const TJSONValor& jaReq);
// Insert or update by the table's key. In the identity-keyed tables (observations, printers, print
// lists, RFID cards) a row without its key is inserted under a new code, and a row with a key no row
// has is inserted under that key.
void PostObservacoes(TConexaoBanco& Conexao, const TJSONValor& jaReq);
void PostImpressoras(TConexaoBanco& Conexao, const TJSONValor& jaReq);
void PostListaImpressao(TConexaoBanco& Conexao, const TJSONValor& jaReq);
// By COD_LISTA, COD_DEPART, COD_SUBDEPART (null matches null): one row per department or
// sub-department of a list. The identity ID is never written; a row that sets COD_IMP leaves one row
// of its key (the oldest), so two rows never become alike.
void PostListaImpressaoItem(TConexaoBanco& Conexao, const TJSONValor& jaReq);
void PostConfigMobile(TConexaoBanco& Conexao, const TJSONValor& jaReq);
void PostCmdRfid(TConexaoBanco& Conexao, const TJSONValor& jaReq);

}  // namespace trabalho

}  // namespace vorn
