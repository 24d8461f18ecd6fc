// Document model of the fiscal documents the cart module issues: the NF-e /
// NFC-e (layout 4.00, namespace vorn::nfe) and the CF-e SAT data-entry form
// (namespace vorn::cfe). The document builders fill it; the XML writers
// render it. Field names are the element names of the published layouts.
//
// Conventions:
//  - amounts, rates and quantities are Moeda (four decimals); unit prices
//    are double, as the layouts allow up to ten decimals there;
//  - codes of the layout (CST, CSOSN, tPag, modFrete, ...) are plain
//    integers; the writer formats them with the layout's width ("00", "102");
//  - std::optional marks an element that is written only when set;
//  - an empty string is an element that is not written (where the layout
//    makes it optional).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/unFMatematica.h"
#include "platform/sys/DataHora.h"

namespace vorn {

// A local date and time with its offset from UTC (dhEmi is written as
// "AAAA-MM-DDThh:mm:ss-03:00").
struct DataHoraLocal {
    TDateTime momento{};
    std::chrono::minutes deslocamentoUTC{0};
};

namespace nfe {

// Group ide.
struct Ide {
    int cUF = 0;        // IBGE code of the issuer's state
    int cNF = 0;        // eight-digit numeric code of the key
    std::string natOp;  // "VENDA"
    int mod = 65;       // 55 NF-e, 65 NFC-e
    int serie = 0;
    int nNF = 0;
    DataHoraLocal dhEmi;
    std::optional<DataHoraLocal> dhSaiEnt;
    int tpNF = 1;                    // 0 entry, 1 exit
    int idDest = 1;                  // 1 internal operation
    int cMunFG = 0;                  // IBGE municipality code of the taxable event
    int tpImp = 4;                   // 4 NFC-e receipt
    int tpEmis = 1;                  // 1 normal
    int cDV = 0;                     // check digit of the access key (set by the writer)
    int tpAmb = 2;                   // 1 production, 2 homologation
    int finNFe = 1;                  // 1 normal
    int indFinal = 1;                // 1 final consumer
    int indPres = 1;                 // 1 in person, 4 home delivery
    std::optional<int> indIntermed;  // 0 without intermediary
    int procEmi = 0;                 // 0 taxpayer's own application
    std::string verProc;
};

// Address groups enderEmit / enderDest.
struct Endereco {
    std::string xLgr;
    std::string nro;
    std::string xCpl;
    std::string xBairro;
    std::optional<int> cMun;  // IBGE municipality code (7 digits)
    std::string xMun;
    std::string UF;
    std::optional<int> CEP;  // written with 8 digits
    int cPais = 1058;
    std::string xPais = "BRASIL";
    std::string fone;
};

// Group emit.
struct Emit {
    std::string CNPJ;
    std::string xNome;
    std::string xFant;
    Endereco enderEmit;
    std::string IE;
    std::string IEST;
    std::string IM;
    std::string CNAE;
    int CRT = 3;  // 1 Simples Nacional, 2 excess of gross revenue, 3 normal
};

// Group dest (NFC-e: optional).
struct Dest {
    std::string CNPJCPF;  // 11 digits: CPF, 14: CNPJ; empty: not identified
    std::string xNome;
    std::optional<Endereco> enderDest;
    int indIEDest = 9;  // 9 not a taxpayer
    std::string IE;
    std::string ISUF;
    std::string IM;
    std::string email;
};

// Group det/prod.
struct Prod {
    std::string cProd;
    std::string cEAN;  // GTIN or "SEM GTIN"
    std::string xProd;
    std::string NCM;
    std::string CEST;
    std::string EXTIPI;
    std::string CFOP;  // "5102", "5101", "5405"
    std::string uCom;
    Moeda qCom;
    double vUnCom = 0.0;
    Moeda vProd;
    std::string cEANTrib;
    std::string uTrib;
    Moeda qTrib;
    double vUnTrib = 0.0;
    Moeda vFrete;
    Moeda vSeg;
    Moeda vDesc;
    Moeda vOutro;
    int indTot = 1;  // the item adds to the document total
};

// ICMS of one item. The writer picks the group (ICMS00, ICMS20, ICMS40,
// ICMS60, ICMSSN102, ICMSSN300, ICMSSN500, ...) from CST or CSOSN.
struct ICMS {
    int orig = 0;              // 0 national
    std::optional<int> CST;    // normal regime: 0, 20, 40, 41, 60
    std::optional<int> CSOSN;  // Simples Nacional: 102, 300, 500
    int modBC = 3;             // 3 value of the operation
    Moeda pRedBC;
    Moeda vBC;
    Moeda pICMS;
    Moeda vICMS;
    int modBCST = 4;  // 4 value-added margin
    Moeda pMVAST;
    Moeda pRedBCST;
    Moeda vBCST;
    Moeda pICMSST;
    Moeda vICMSST;
    std::optional<int> motDesICMS;  // 9 other reasons
    Moeda vICMSDeson;
    Moeda vBCFCP;
    Moeda pFCP;
    Moeda vFCP;
    Moeda pRedBCEfet;
    Moeda vBCEfet;
    Moeda pICMSEfet;
    Moeda vICMSEfet;
};

// PIS of one item (PISAliq for CST 01/02, PISNT for 04-09, PISOutr for 49-99).
struct PIS {
    int CST = 0;
    Moeda vBC;
    Moeda pPIS;
    Moeda vPIS;
};

// COFINS of one item (same groups as PIS).
struct COFINS {
    int CST = 0;
    Moeda vBC;
    Moeda pCOFINS;
    Moeda vCOFINS;
    Moeda vAliqProd;
};

// IBS/CBS values of one item (tax reform group); not filled for the NFC-e
// today, but added up by the totals.
struct IBSCBS {
    Moeda vBC;
    Moeda vIBSUF;
    Moeda vIBSMun;
    Moeda vIBS;
    Moeda vCBS;
};

// Group det/imposto.
struct Imposto {
    Moeda vTotTrib;
    ICMS icms;
    PIS pis;
    COFINS cofins;
    IBSCBS ibscbs;
};

// Group det.
struct Det {
    int nItem = 0;
    Prod prod;
    Imposto imposto;
    std::string infAdProd;
};

// Group total/ICMSTot.
struct ICMSTot {
    Moeda vBC;
    Moeda vICMS;
    Moeda vICMSDeson;
    Moeda vFCPUFDest;
    Moeda vICMSUFDest;
    Moeda vICMSUFRemet;
    Moeda vFCP;
    Moeda vBCST;
    Moeda vST;
    Moeda vFCPST;
    Moeda vFCPSTRet;
    Moeda vProd;
    Moeda vFrete;
    Moeda vSeg;
    Moeda vDesc;
    Moeda vII;
    Moeda vIPI;
    Moeda vIPIDevol;
    Moeda vPIS;
    Moeda vCOFINS;
    Moeda vOutro;
    Moeda vNF;
    Moeda vTotTrib;
};

// Group total/IBSCBSTot.
struct IBSCBSTot {
    Moeda vBCIBSCBS;
    Moeda vIBSUF;   // gIBS/gIBSUF/vIBSUF
    Moeda vIBSMun;  // gIBS/gIBSMun/vIBSMun
    Moeda vIBS;     // gIBS/vIBS
    Moeda vCBS;     // gCBS/vCBS
};

// Group total.
struct Total {
    ICMSTot icmsTot;
    IBSCBSTot ibscbsTot;
    Moeda vNFTot;  // vNF + vIBS + vCBS
};

// Group transp/transporta.
struct Transporta {
    std::string CNPJCPF;
    std::string xNome;
    std::string IE;
    std::string xEnder;
    std::string xMun;
    std::string UF;
};

// Group transp.
struct Transp {
    int modFrete = 9;  // 4 own transport of the recipient, 9 no freight
    std::optional<Transporta> transporta;
};

// Group pag/detPag/card.
struct Card {
    int tpIntegra = 2;  // 2 payment not integrated with the system
    std::string CNPJ;
    std::string tBand;
    std::string cAut;
};

// Group pag/detPag.
struct DetPag {
    std::optional<int> indPag;  // 0 cash
    int tPag = 1;               // 01 cash, 03 credit, 04 debit, 05 store credit, 17 instant, 18 transfer
    Moeda vPag;
    std::optional<Card> card;
};

// Group pag.
struct Pag {
    std::vector<DetPag> detPag;
    Moeda vTroco;
};

// Group infAdic.
struct InfAdic {
    std::string infAdFisco;
    std::string infCpl;
};

// One NF-e / NFC-e (infNFe, version 4.00).
struct NFe {
    Ide ide;
    Emit emit;
    std::optional<Dest> dest;
    std::vector<Det> det;
    Total total;
    Transp transp;
    Pag pag;
    InfAdic infAdic;
};

}  // namespace nfe

namespace cfe {

// Group ide of the data-entry form.
struct Ide {
    int tpAmb = 2;     // 1 production, 2 test (not written in the data-entry form)
    std::string CNPJ;  // software house
    std::string signAC;
    int numeroCaixa = 0;
};

// Group emit.
struct Emit {
    std::string CNPJ;
    std::string IE;
    std::string IM;
    std::optional<int> cRegTribISSQN;
    std::string indRatISSQN = "N";
    int cRegTrib = 3;  // 1 Simples Nacional, 3 normal (device side)
};

// Group dest.
struct Dest {
    std::string CNPJCPF;  // 11 digits: CPF, 14: CNPJ; empty: not identified
    std::string xNome;
};

// Group det/prod.
struct Prod {
    std::string cProd;
    std::string cEAN;  // empty when none
    std::string xProd;
    std::string NCM;
    std::string CEST;
    std::string CFOP;
    std::string uCom;
    double qCom = 0.0;
    double vUnCom = 0.0;
    std::string indRegra = "A";  // A rounding, T truncation
    Moeda vDesc;
    Moeda vOutro;
};

// ICMS of one item: CSOSN set selects ICMSSN102 / ICMSSN900, otherwise CST
// selects ICMS00 (with pICMS) or ICMS40.
struct ICMS {
    int Orig = 0;
    int CST = 0;
    std::optional<int> CSOSN;
    Moeda pICMS;
};

// PIS of one item (PISAliq, PISNT, PISSN, ...).
struct PIS {
    int CST = 0;
    Moeda vBC;
    Moeda pPIS;
    Moeda vPIS;
};

// COFINS of one item.
struct COFINS {
    int CST = 0;
    Moeda vBC;
    Moeda pCOFINS;
    Moeda vCOFINS;
};

// Group det/imposto.
struct Imposto {
    ICMS icms;
    PIS pis;
    COFINS cofins;
};

// Group det.
struct Det {
    int nItem = 0;
    Prod prod;
    Imposto imposto;
    std::string infAdProd;
};

// Group pgto/MP.
struct MP {
    int cMP = 1;  // 01 cash, 03 credit, 04 debit, 05 store credit, 18 transfer, 99 other
    Moeda vMP;
    std::optional<int> cAdmC;  // card administrator (Ceará)
};

// Group pgto.
struct Pgto {
    std::vector<cfe::MP> MP;
};

// Group infAdic.
struct InfAdic {
    std::string infCpl;
};

// One CF-e in the data-entry form (infCFe versaoDadosEnt).
struct CFe {
    std::string versaoDadosEnt;
    Ide ide;
    Emit emit;
    Dest dest;
    std::vector<Det> det;
    Pgto pgto;
    InfAdic infAdic;
};

}  // namespace cfe
}  // namespace vorn
