// The data operations of the kitchen display: the screens (devices) and the departments each one
// shows, the item lists and status totals of open tabs and marketplace orders, the last finished
// tabs, and the preparation status change of an item. Functions over a database connection (a
// pooled slot the caller holds, connected to the `banco` of the call).
//
// Every value from the app is bound; integer codes are read first (blanks around them ignored; an
// empty code of a read is 0) and a code that is not an integer fails the operation. The condition
// of GetDeviceDepart passes db::FiltroSeguro. The new screen code of PostDevice is built by the
// server.
//
// Errors: the workers below raise their failures; their rows (TPeltoKDS) log them at level 0 and
// answer their prefix + message: reads the one-element array [{"Erro": text}], writes the text.
// Writes return when their statements ran, and their rows answer "777". Stateless; safe on any
// thread with its own connection.
#pragma once

#include <string>

#include "connections/unPadraoConexao.h"
#include "core/unFronteira.h"
#include "core/unJSONUtils.h"

namespace vorn {

// The preparation status letters of an item (CMD_ITEM.FLG_STATUS_PREPARO,
// MARKETPLACE_PEDIDOS_ITEM.FLG_STATUS).
namespace StatusPreparo {
inline constexpr char Aguardando = 'A';
inline constexpr char Preparando = 'P';
inline constexpr char Concluido = 'C';
inline constexpr char Entregue = 'E';
}  // namespace StatusPreparo

inline constexpr const char* kRespostaKDSGravado = kGravado;

// The error prefixes of the operations.
inline constexpr const char* kErroBuscarDevice = "Erro ao buscar Midia Device: ";
inline constexpr const char* kErroBuscarDeviceDepart = "Erro ao buscar Midia Device Depart: ";
inline constexpr const char* kErroBuscarUltimosPedidos = "Erro ao buscar últimos pedidos: ";
inline constexpr const char* kErroBuscarPedidosTotais = "Erro ao buscar totais de pedidos: ";
inline constexpr const char* kErroBuscarPedidosItens = "Erro ao buscar itens de pedidos: ";
inline constexpr const char* kErroAtualizarStatusKDS = "Erro ao atualizar status de pedido: ";
inline constexpr const char* kErroAtualizarDevice = "Erro ao atualizar midia device: ";
inline constexpr const char* kErroAtualizarDeviceDepart = "Erro ao atualizar midia device depart: ";
inline constexpr const char* kErroDeletarDeviceDepart = "Erro ao deletar midia device depart: ";

// The states a screen filter `flg_tela` shows (exact, case-sensitive): "P" waiting and being
// prepared, "C" done, "E" done and handed over, anything else all four.
std::string EstadosDaTela(const std::string& flg_tela);

namespace trabalho {

// The screens; with a token, the screen whose IMEI or token it is.
TJSONValor GetDevice(TConexaoBanco& Conexao, const std::string& token);
// The department rows of the screens, narrowed by `filtro` (an SQL condition, or empty).
TJSONValor GetDeviceDepart(TConexaoBanco& Conexao, const std::string& filtro);
// The last nine open tabs whose live items are all done. `cod_device` must be an integer (it does
// not narrow the list).
TJSONValor GetUltimosPedidos(TConexaoBanco& Conexao, const std::string& cod_device);
// The status counts of the screen: a row for the tabs ("COMANDA") and one for the orders of the
// marketplace `api`, of the day `data` (yyyy-mm-dd; empty: every day).
TJSONValor GetPedidosTotais(TConexaoBanco& Conexao, const std::string& cod_device, const std::string& data,
                            const std::string& api);
// The items of the screen in the states of `flg_tela`, of the day `data`, from the tabs and the
// orders of the marketplace `api`.
TJSONValor GetPedidosItens(TConexaoBanco& Conexao, const std::string& cod_device, const std::string& flg_tela,
                           const std::string& data, const std::string& api);

// Sets the status of one item: "documento", "num_item", "flg_status_preparo" and "api" of `joReq`
// (names in any case). With an "api" the marketplace item of that order; otherwise the tab item,
// whose tab gets the database's current time as HORA_FINAL.
void PostStatus(TConexaoBanco& Conexao, const TJSONValor& joReq);
// Inserts or updates screens by COD_DEVICE; a screen sent without one gets the next free code.
void PostDevice(TConexaoBanco& Conexao, const TJSONValor& jaReq);
// Inserts or updates department rows by COD_DEVICE, COD_DEPART, COD_SUBDEPART and COD_PROD.
void PostDeviceDepart(TConexaoBanco& Conexao, const TJSONValor& jaReq);
// Deletes department rows of the screen `cod_device` (required), narrowed by each other code that
// is not empty.
void DeleteDeviceDepart(TConexaoBanco& Conexao, const std::string& cod_device, const std::string& cod_depart,
                        const std::string& cod_subdepart, const std::string& cod_prod);

}  // namespace trabalho

}  // namespace vorn
