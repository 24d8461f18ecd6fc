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

}  // namespace vorn::operacoes
