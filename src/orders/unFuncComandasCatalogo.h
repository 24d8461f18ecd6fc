// The catalogue workers of the apps: functions over a connection the caller holds (a pooled slot of
// a server class), on the store's products, bar codes, departments, categories and the tables of the
// tab apps (observations, printers, print lists, mobile settings, RFID cards, employees).
//
//  - Reads answer an array of row objects (values as texts, null columns as JSON null). `filtro`,
//    when not blank, is a client condition (db::FiltroSeguro); a refused condition, a bad argument or
//    a database failure is logged (level 0, the read's "Erro ao buscar ...: " text and the message)
//    and answers the empty array. No reply is ever logged (the employee rows carry passwords).
//  - Writes take a JSON array of row objects (column names as keys, plain identifiers; every value
//    bound) and answer "777" when all rows were written in one transaction (also for an empty
//    array), or their "Erro ao atualizar ...: " text and the message (also logged); nothing of a
//    failed request stays.
//
// Thread-safe: the functions keep no state.
#pragma once

#include <string>

#include "core/unFronteira.h"
#include "core/unJSONUtils.h"

namespace vorn {

class TConexaoBanco;

inline constexpr const char* kCatalogoGravado = kGravado;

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
std::string PostProdutos(TConexaoBanco& Conexao, const TJSONValor& jaReq);
// Inserts or updates categories by COD_CATEGORIA; a row without it gets the next code. A non-empty
// IMAGEM_BASE64 (Base64 text) is stored as the picture's bytes in IMAGEM; a text that is not Base64
// is refused.
std::string PostCategorias(TConexaoBanco& Conexao, const TJSONValor& jaReq);
// Insert or update by the table's key. In the identity-keyed tables (observations, printers, print
// lists, RFID cards) a row without its key is inserted under a new code, and a row with a key no row
// has is inserted under that key.
std::string PostObservacoes(TConexaoBanco& Conexao, const TJSONValor& jaReq);
std::string PostImpressoras(TConexaoBanco& Conexao, const TJSONValor& jaReq);
std::string PostListaImpressao(TConexaoBanco& Conexao, const TJSONValor& jaReq);
// By COD_LISTA, COD_DEPART, COD_SUBDEPART (null matches null): one row per department or
// sub-department of a list. The identity ID is never written; a row that sets COD_IMP leaves one row
// of its key (the oldest), so two rows never become alike.
std::string PostListaImpressaoItem(TConexaoBanco& Conexao, const TJSONValor& jaReq);
std::string PostConfigMobile(TConexaoBanco& Conexao, const TJSONValor& jaReq);
std::string PostCmdRfid(TConexaoBanco& Conexao, const TJSONValor& jaReq);

}  // namespace vorn
