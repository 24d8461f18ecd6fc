// CF-e SAT (model 59) in the data-entry form the application hands to a SAT
// device: the parts that come from the configuration, the issuer and the
// order, and the writer of the application's elements (the device completes,
// numbers and signs the document).
//
// A builder fills one cfe::CFe in this order: PreencherCabecalhoCFe
// ("Cabeçalho"), PreencherEmitenteCFe ("Emitente"), PreencherDestinatarioCFe
// ("Destinatário"), the items (catalogue look-ups, GTINItem, RetornarCFOP,
// PreencherICMSCFe, PreencherPISCOFINSCFe), PreencherPagamentoCFe
// ("Pagamento"), TextoObservacao ("Observação") and GerarXMLCFe ("Geração
// XML"). The functions raise plain messages; the builder prefixes the label.
#pragma once

#include <string>

#include "fiscal/PedidoCarrinho.h"
#include "fiscal/unModeloNFe.h"
#include "fiscal/unNFeXML.h"

namespace vorn {

// Values of the SAT test environment: the software house and the taxpayer.
inline constexpr const char* CNPJSoftwareHouseTeste = "16716114000172";
inline constexpr const char* CNPJContribuinteTeste = "14200166000166";

// What a CF-e object carries as the software house when its builder is given
// none (the SAT test value). Production documents never get it: without the
// setting they are refused (CNPJSoftwareHouseDoAmbiente).
inline constexpr const char* CNPJSoftwareHousePadrao = "16716114000172";

// The one rule of the installation's setting CNPJSoftwareHouse, which
// production CF-e carry as ide/CNPJ: a valid CNPJ of 14 digits (blanks around
// it aside) other than the SAT test value. Empty when `Configurado` is one;
// otherwise why not, worded to follow "[CONFIG] CNPJSoftwareHouse" (" não
// configurado ...", " '<value>' não é um CNPJ válido de 14 dígitos", " é o
// CNPJ de testes do SAT, que não vale em produção"). The orders, the
// cancellations and the start (on stores that issue production CF-e) judge
// the setting by it.
std::string MotivoRecusaSoftwareHouse(const std::string& Configurado);

// The software-house CNPJ (ide/CNPJ) of a CF-e of the environment
// `TipoAmbiente`: the SAT test value in homologation (2); otherwise
// `Configurado`, the installation's setting CNPJSoftwareHouse, which must pass
// MotivoRecusaSoftwareHouse. Raises std::runtime_error naming the setting when
// it does not ("CF-e SAT de produção recusada: [CONFIG] CNPJSoftwareHouse" and
// the reason).
std::string CNPJSoftwareHouseDoAmbiente(int TipoAmbiente, const std::string& Configurado);

// Step "Cabeçalho": the environment's CNPJs (test values in homologation,
// `CNPJSoftwareHouse` and the store's CNPJ in production), the store's IE,
// versaoDadosEnt from the configured layout, numeroCaixa from the device's
// series and signAC.
void PreencherCabecalhoCFe(cfe::CFe& Cupom, const ConfigFiscal& Cfg, const Emitente& Emit,
                           const std::string& CNPJSoftwareHouse);

// Step "Emitente": in Ceará the IE is written with at least 12 digits
// (leading zeros); cRegTrib from the regime.
void PreencherEmitenteCFe(cfe::CFe& Cupom, const ConfigFiscal& Cfg, const Emitente& Emit);

// Step "Destinatário": the customer's "cpf" (letters and digits), nothing
// else of the customer.
void PreencherDestinatarioCFe(cfe::CFe& Cupom, const Carrinho& carrinho);

// ICMS of one item by the product's situation letter: Simples Nacional T
// 102, I 300, N 400, F 500; other regimes T 00 with `PercICMS`, I 40, N 41,
// F 60; any other letter leaves the group as it is.
void PreencherICMSCFe(cfe::ICMS& Icms, int RegimeTrib, const std::string& SitTrib, double PercICMS);

// PIS and COFINS of one item. Simples Nacional: CST 49. Otherwise the
// product's CSTs; CST 01 carries the store's rate (given in percent) as the
// layout's fraction (1.65 -> 0.0165) on the base `vBC`. Throws
// "Valor string inválido para TCstPis: <cst>" (or TCstCofins).
void PreencherPISCOFINSCFe(cfe::Imposto& Imposto, int RegimeTrib, int CodPIS, int CodCOFINS, double PercPIS,
                           double PercCOFINS, Moeda vBC);

// Step "Pagamento": one MP per element of "forma_pag" (01, 03, 04, 05, 18 as
// themselves, 17 as 99). A payment means of the layout outside that list
// throws "Forma de pagamento desconhecida."; any other code throws
// "Valor string inválido para TCodigoMP: <code>". Card payments (03, 04) of
// a store in Ceará carry the card administrator (cAdmC): 25 for "cod_rede"
// "05" of the order's info_cartao, 12 for "AP", 999 otherwise (also without
// info_cartao). The rule reads only the values the cart has already read,
// so it never fails the payment.
void PreencherPagamentoCFe(cfe::CFe& Cupom, const Carrinho& carrinho, const std::string& EmitUF);

// Step "Geração XML": <CFe><infCFe versaoDadosEnt=...> with only the
// application's elements.
std::string GerarXMLCFe(const cfe::CFe& Cupom);

}  // namespace vorn
