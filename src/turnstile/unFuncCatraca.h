// Routines of the turnstile module: the turnstile models and their codes, the texts of the HRY
// turnstile's messages and what the service reads out of the turnstile's messages, the status time
// texts, the machine's hardware address and the access key of a receipt's QR code.
//
// Pure functions (EnderecoMAC reads the system's adapter list); none raises.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/unConfig.h"
#include "platform/db/Value.h"
#include "platform/sys/DataHora.h"

namespace vorn {

// ---- Models: "ACS", "TEC", "HRY", "KLD" (exact, case-sensitive).
std::optional<TTipoCatraca> TextoParaTipoCatraca(std::string_view Texto);
const char* TipoCatracaParaTexto(TTipoCatraca Tipo);
// The configuration log line of a model ("Catraca: Henry").
std::string LinhaTipoCatraca(TTipoCatraca Tipo);

// The column of ctr_cfg holding this turnstile's address: "ip_catraca" for turnstile 1 (or less),
// "ip_catraca" + number otherwise.
std::string CampoIPCatraca(int NumCatraca);

// ---- Messages the service sends (payload texts)
// "07+EC+00+MSG_LINHA1[" + the first 16 characters of the text.
std::string MensagemDisplayCatraca(std::string_view Texto);
// "05+EH+00+" + date and time "dd/mm/yy hh:mm:ss" + "]00/00/00]00/00/00".
std::string MensagemAcertarRelogio(TDateTime Agora);
inline constexpr const char* kMensagemConsultarRelogio = "95+RH+00";
// "15+REON+00+6]" + TempoGiro + "]ACESSO LIBERADO]".
std::string MensagemLiberarCatraca(int TempoGiro);
inline constexpr const char* kMensagemNegarCatraca = "35+REON+00+30]5]ACESSO NEGADO]";

// ---- Messages the service reads
// Characters 3 to 13 of an access request are "+REON+000+0".
bool EhPedidoAcesso(std::string_view Carga);
// The tab number of an access request: from character 15 (at most 100 characters) up to the first
// "]" (the whole rest when there is none or it comes first). nullopt when that is no whole number
// of the integer range: the tab cannot be read.
std::optional<int> NumeroComandaEvento(std::string_view Carga);
// The turnstile's clock in an answer: characters 11 to 27, "dd/mm/yy hh:mm:ss" (two-digit years
// below 50 are 20xx); SemDataHora when they are no valid date and time.
TDateTime LerRelogioCatraca(std::string_view Resposta);

// ---- Status times
// "Null" when the value is not after SemDataHora, otherwise "yyyy-mm-dd hh:mm:ss".
std::string DataHoraOuNull(TDateTime Valor);

// A date-time read from the database (SemDataHora for null or unreadable).
TDateTime DataHoraDeBanco(const db::Value& Valor);

// ---- Text and machine helpers
// The text with every occurrence of Trecho removed.
std::string RemoverTrecho(std::string_view Texto, std::string_view Trecho);
// The machine's hardware address as 12 upper-case hex digits (empty when it cannot be read).
std::string EnderecoMAC();
// A tab of the TEC list: twelve zeros, the prefix and the last three digits of the number.
std::string CodigoComandaTec(std::string_view Prefixo, int NumComanda);

// ---- Partner
// The access key of a QR code text: between the first "=" and the next "|", or, when that is
// empty, between the first "=" and the next ">".
std::string ChaveNFeDoQRCode(std::string_view Texto);

}  // namespace vorn
