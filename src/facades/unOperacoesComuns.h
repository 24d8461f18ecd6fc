// The operations that several client-app classes publish, declared once: each class's table
// takes them from here and adds its own differences (credentials, rewrites).
#pragma once

#include "facades/unFacadeBase.h"

namespace vorn::operacoes {

// Cart write (banco, mac, JsonPed): the order stored as a pending fiscal document; an empty device
// token is sent on as "-1".
TOperacao ReceberPedido();

// The tab operations (pooled, under the caller's key).
// Pooled read (banco, joReq): the employee's login rows; the null envelope when the database
// cannot be reached.
TOperacao LoginFunc();
// Pooled reads (banco, filtro): open tab documents; open items.
TOperacao MostrarComandasAbertas();
TOperacao MostrarComandasItens();
// Pooled read (banco): blocked cards.
TOperacao MostrarComandasBloqueadas();
// Pooled read (banco, numero, campo): the open items of one tab.
TOperacao ConsultarComanda();
// Pooled writes (banco, jaReq): open a tab and add items; cancel; settle; update.
TOperacao InserirComanda();
TOperacao CancelarComanda();
TOperacao BaixarComanda();
TOperacao AtualizarComanda();
// Pooled write (banco, joReq): surcharge on a tab document.
TOperacao AcrescimoComanda();

// The catalogue and print operations (pooled, under the caller's key).
// Pooled reads (banco, filtro): products with selling prices; linked bar codes; departments;
// sub-departments; categories with pictures; tab observations; print lists; employees.
TOperacao GetProdutos();
TOperacao GetBarrasVinculadas();
TOperacao GetDepartamentos();
TOperacao GetSubDepartamentos();
TOperacao GetCategorias();
TOperacao GetObservacoes();
TOperacao GetListaImpressao();
TOperacao GetFuncionarios();
// Pooled read (banco, filtro): the printers of CMD_IMPRESSAO, or with "windows" those of the server.
TOperacao GetImpressoras();
// Read without database (no parameters): the printers installed on the server.
TOperacao GetImpressorasWindows();
// Pooled writes (banco, impressora, num_comanda[, cod_lista]): ticket requests for the open
// document of a tab; printer "0" becomes empty.
TOperacao ImprimirComanda();
TOperacao ImprimirCozinha();
// Pooled read (banco, tipo_impressao, documento, id_tabela): the print requests of a document; the
// kind in upper case, an empty id_tabela becomes `OrigemPadrao`, one that is not a whole number ends
// the call with the conversion error.
TOperacao GetImpControle(int OrigemPadrao);

// A pooled read (banco, filtro) of a worker over the caller's connection and the filter.
using TLeituraFiltro = TJSONValor (*)(TConexaoBanco&, const std::string&);
TOperacao LeituraFiltro(std::string Nome, TLeituraFiltro Trabalho);

// An Integer parameter in the Integer range; raises std::invalid_argument (the transport's
// conversion error) otherwise.
int Inteiro32(const TArgumentos& Args, std::size_t Indice);

}  // namespace vorn::operacoes
