// NFC-e (NF-e layout 4.00, model 65): the parts of the document that come
// from the device's fiscal configuration, the issuer and the order, and the
// writer that renders a finished document model as XML.
//
// A builder fills one nfe::NFe in this order: PreencherIdeNFCe ("Cabeçalho"),
// PreencherEmitenteNFCe ("Emitente"), PreencherFreteNFCe ("Frete"),
// PreencherDestinatarioNFCe ("Destinatário"), the items (catalogue look-ups,
// tax object, PreencherPISCOFINSNFCe), CalcularTotais ("Totalização"),
// PreencherPagamentoNFCe ("Pagamento"), TextoObservacao ("Observação") and
// finally GerarXMLNFe ("Geração XML"). The functions here raise plain
// messages; the builder prefixes the step label. Nothing here reads a
// database.
//
// The XML is unsigned: the back office's fiscal processor signs and sends it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "fiscal/PedidoCarrinho.h"
#include "fiscal/unModeloNFe.h"

namespace vorn {

// The device's fiscal configuration (nfe_cfg / nfe_terminal / nfe_sat_cfg).
struct ConfigFiscal {
    int vRegimeTrib = 0;      // 1 Simples Nacional, 2 Simples with excess revenue, 3 normal
    int vTipoAmbiente = 0;    // 2 homologation (test); anything else production
    int vSerieNF = 0;         // the device's series
    int vModeloNF = 0;        // 65 NFC-e, 59 CF-e SAT
    double vCFeLayout = 0.0;  // CF-e data-entry layout version (0.07, 0.08)
    std::string vCFeSign;     // signature of the application (signAC)
    int vCFeNumCaixa = 0;
};

// The issuer's registration data (table loja), already filtered: CNPJ letters
// and digits, IE, telephone and CEP digits only.
struct Emitente {
    std::string EmitCNPJ;
    std::string EmitIE;
    std::string EmitRazao;
    std::string EmitFantasia;
    std::string EmitTelefone;
    std::string EmitLogradouro;
    std::string EmitNumero;
    std::string EmitComplemento;
    std::string EmitBairro;
    std::string EmitMunicipio;
    std::string EmitUF;
    std::string EmitCEP;
    std::string EmitCodUF;
    std::string EmitCodMunicipio;
};

// IBGE code of a municipality by state and name; 0 when unknown. May throw.
using ConsultaMunicipioIBGE = std::function<int(const std::string& UF, const std::string& Cidade)>;

// The current local date and time with the machine's UTC offset.
DataHoraLocal DataHoraLocalAgora();

// verProc of our documents: "VornServer05 " and the version, at most 20
// characters.
std::string VersaoProcessoEmissao();

// Layout decimals: a four-decimal amount written with at least `CasasMin` and
// at most `CasasMax` decimals (rounded half away from zero, trailing zeros
// beyond CasasMin dropped), "." as the separator: (18, 2, 4) -> "18.00",
// (0.0165, 2, 4) -> "0.0165".
std::string FormatarValorXML(Moeda Valor, int CasasMin, int CasasMax);
// The same for a floating-point number, rounded on its shortest decimal form
// (so 2.345 with two decimals gives 2.35).
std::string FormatarDecimalXML(double Valor, int CasasMin, int CasasMax);

// A text as an element value: control characters become blanks and blanks at
// both ends are removed.
std::string LimparTextoXML(std::string_view Texto);

// A code written with at least two digits ("1" -> "01", "-1" -> "-01").
std::string FormatarCodigo00(int Codigo);

// Observation text of both documents: "Delivery: <numero>;" when "numero" of
// the order (as an integer) is above 0, then "info_complementar".
std::string TextoObservacao(const Carrinho& carrinho);

// GTIN of an item: the order's bar code, else the product's (blanks at the
// ends removed); a code that is not a valid GTIN-8, -12, -13 or -14 (digits,
// length, check digit) gives `SemGTIN` ("SEM GTIN" for the NFC-e, empty for
// the CF-e).
std::string GTINItem(const std::string& CodigoBarrasItem, const std::string& CodigoBarrasProduto,
                     std::string_view SemGTIN);

// CFOP of an item: 5405 for situation letter F (tax substitution), else 5101
// for the store's own production, else 5102.
std::string RetornarCFOP(bool Producao, const std::string& SitTrib);

// The PIS and COFINS CSTs of layout 4.00.
bool CSTPISCOFINSValido(int CST);

// Step "Cabeçalho": ide from the configuration, the issuer and the next number.
// Throws on an unknown state or issuer codes that are not numbers.
void PreencherIdeNFCe(nfe::NFe& Nota, const ConfigFiscal& Cfg, const Emitente& Emit, int NumeroNota,
                      const DataHoraLocal& Agora);

// Step "Emitente": emit and enderEmit; CRT from the regime.
void PreencherEmitenteNFCe(nfe::NFe& Nota, const ConfigFiscal& Cfg, const Emitente& Emit);

// Step "Frete": presence, freight mode, carrier (the issuer) and the
// intermediary indicator. Needs emit filled.
void PreencherFreteNFCe(nfe::NFe& Nota, bool SemEndereco);

// Step "Destinatário": the customer (only with a "cpf") and the delivery
// address; a delivery without a customer document still gets the group (the
// writer identifies it with an empty idEstrangeiro). The state is written in
// upper case. Throws "endereco_entrega.municipio: ..." when the municipality
// has no IBGE code or its look-up fails.
void PreencherDestinatarioNFCe(nfe::NFe& Nota, const Carrinho& carrinho,
                               const ConsultaMunicipioIBGE& CodigoMunicipio);

// PIS and COFINS of one item. Simples Nacional: CST 49 with zeros. Otherwise
// the product's CSTs; CST 01 carries the store's rate (percent) on `vBC`.
// Throws "Valor string inválido para TCstPis: <cst>" (or TCstCofins) for a
// code that is not a CST of the layout.
void PreencherPISCOFINSNFCe(nfe::Imposto& Imposto, int RegimeTrib, int CodPIS, int CodCOFINS, double PercPIS,
                            double PercCOFINS, Moeda vBC);

// Step "Pagamento": one detPag per element of "forma_pag", each amount
// rounded to the cent by ABNT, and the change over the totals' vNF. Throws "Forma de pagamento desconhecida."
// for a code other than 01, 03, 04, 05, 17, 18.
void PreencherPagamentoNFCe(nfe::NFe& Nota, const Carrinho& carrinho);

// The access key of the document (44 characters, check digit included).
std::string ChaveAcessoNFe(const nfe::NFe& Nota);

// The texts the test environment (tpAmb 2) requires: the first item's
// description and the recipient's name. Nothing changes in production.
void AplicarTextosHomologacao(nfe::NFe& Nota);

// Step "Geração XML": the unsigned XML (<NFe> in the portal's namespace,
// infNFe versao 4.00, Id "NFe" + key), in the layout's element order, with
// the test environment's texts (AplicarTextosHomologacao). Texts are fitted
// to the layout (AjustarTextoLeiaute: no accents, the schema's characters,
// cut to each element's length); an optional text shorter than its minimum is
// left out, a required one fails the document naming the element, as do an
// address without a municipality code and an NCM of other than 2 or 8
// digits. A recipient without CPF or CNPJ is written with an empty
// idEstrangeiro; an e-mail longer than the layout allows is left out. dhSaiEnt
// is left out of an NFC-e. Throws for an ICMS code that has no group in the
// layout.
std::string GerarXMLNFe(const nfe::NFe& Nota);

}  // namespace vorn
