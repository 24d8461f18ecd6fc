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
// cannot be reached. The password throttle runs around it (a refused login answers the error array).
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
// Cart write (banco, mac, JsonPed): the cancellation of a sale's fiscal document queued for the
// fiscal processor; an empty device token is sent on as "-1".
TOperacao CancelarPedido();
// Cart write (banco, mac, JsonPed): columns of an NF-e / NFC-e document row rewritten; no credentials.
TOperacao AtualizarPedido();
// Cart read (banco, filtro): the pending and processed fiscal documents.
TOperacao ConsultarPedido();
// Cart read (banco, filtro, tipo): the documents' XML texts, in Base64 or as JSON (repeated names kept).
TOperacao ConsultarPedidoXML();
// Cart write (banco, mac, JsonPed): a sale of VND_NOTA marked cancelled; an empty device token is sent
// on as "-1".
TOperacao CancelarVenda();

// Table reads (banco, select, filtro) of the generic table read.
TOperacao GetNFeTerminal();   // nfe_terminal
TOperacao GetConfiguracao();  // configuracao
TOperacao GetClientes();      // cliente
TOperacao GetLoja();          // loja
TOperacao GetEnroll();        // enroll
TOperacao GetProdutoTara();   // produto_tara
TOperacao GetTefBandeiras();  // tef_bandeiras
TOperacao GetMesaStatus();    // mesa_status

// Cart write (banco, token, modelo_nf, tipo_token): the fiscal terminal of a cloud token.
TOperacao GerarNFeTerminal();
// Cart writes (banco, jaReq): payment transactions of a tab; card-terminal transactions.
TOperacao PostCmdTransacao();
TOperacao PostTefTransacao();

// The menu assembly (pooled, under the caller's key).
// Pooled read (banco, diaSemana, horaini, horafim): the products of the menus of a day and hours.
TOperacao RetornaCardapioProduto();
// Pooled read (banco, id_cardapio_ini, id_cardapio_fin): the menu tree.
TOperacao RetornaCardapioCompleto();
// Pooled writes (banco, jaReq): an order's menu choices; the state of the restaurant tables.
TOperacao PostCardapioHistorico();
TOperacao PostMesaStatus();
// Pooled write (banco, chk_limpar): the menu-assembly download; an empty chk_limpar is "T"
// (complete).
TOperacao BaixarMontagemCardapioWeb();

// The marketplace tables (cart context).
// Cart reads (banco, select, filtro, join) and (banco, select, filtro): orders; their items.
TOperacao GetMarketplacePedidos();
TOperacao GetMarketplacePedidosItens();
// Cart writes (banco, jaReq): orders; their items.
TOperacao PostMarketplacePedidos();
TOperacao PostMarketplacePedidosItens();
// Cart writes (banco, impressora, api, order_id[, cod_lista]): the order and the kitchen ticket
// requests of a marketplace order; printer "0" becomes empty.
TOperacao ImprimePedidoMarketplace();
TOperacao ImprimeCozinhaMarketplace();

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
// conversion error, through the row's boundary) otherwise.
int Inteiro32(const TArgumentos& Args, std::size_t Indice);

}  // namespace vorn::operacoes
