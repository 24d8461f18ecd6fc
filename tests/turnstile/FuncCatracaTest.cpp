// The routines of the turnstile module: model codes, the parts of the turnstile's messages, status
// texts and the access key of a receipt.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/sys/DataHora.h"
#include "turnstile/unFuncCatraca.h"

namespace vorn {
namespace {

// Tests the free routines of the turnstile module on fixed inputs, with no database or connection.
// They cover model code conversion and labels, the ctr_cfg address column for a turnstile number,
// access requests and clock answers, date and text helpers, the TEC tab code, the MAC address and
// the access key in a receipt's QR code.
TEST(FuncCatraca, ModelCodesAreExact) {
    for (const auto tipo : {TTipoCatraca::ACS, TTipoCatraca::TEC, TTipoCatraca::HRY, TTipoCatraca::KLD}) {
        EXPECT_EQ(TextoParaTipoCatraca(TipoCatracaParaTexto(tipo)), tipo);
    }
    // Codes must match exactly, so lowercase, a trailing space or an empty text gives no model.
    EXPECT_EQ(TextoParaTipoCatraca("hry"), std::nullopt);
    EXPECT_EQ(TextoParaTipoCatraca("HRY "), std::nullopt);
    EXPECT_EQ(TextoParaTipoCatraca(""), std::nullopt);
    EXPECT_EQ(LinhaTipoCatraca(TTipoCatraca::ACS), "Catraca: Acesso");
    EXPECT_EQ(LinhaTipoCatraca(TTipoCatraca::TEC), "Catraca: Tecnibra");
    EXPECT_EQ(LinhaTipoCatraca(TTipoCatraca::HRY), "Catraca: Henry");
    EXPECT_EQ(LinhaTipoCatraca(TTipoCatraca::KLD), "Catraca: Kelda");
    // Numbers 0 and 1 both map to the first address column; any other number is appended to the
    // name.
    EXPECT_EQ(CampoIPCatraca(0), "ip_catraca");
    EXPECT_EQ(CampoIPCatraca(1), "ip_catraca");
    EXPECT_EQ(CampoIPCatraca(2), "ip_catraca2");
    EXPECT_EQ(CampoIPCatraca(5), "ip_catraca5");
}

// A request starts with 01+REON+000+0]. Its tab number is the text up to the next ']', which must
// be digits that fit an int; leading zeros are allowed.
TEST(FuncCatraca, TabNumberOfAnAccessRequest) {
    struct Caso {
        std::string carga;
        bool pedido;
        std::optional<int> numero;
    };
    const Caso casos[] = {
        {"01+REON+000+0]123]15/05/2024 10:00:00]1]0]", true, 123},
        {"01+REON+000+0]00000000000000000123]", true, 123},
        {"01+REON+000+0]456", true, 456},  // no "]": the whole rest
        {"01+REON+000+0]12a]", true, std::nullopt},
        {"01+REON+000+0]]", true, std::nullopt},
        {"01+REON+000+0]", true, std::nullopt},
        {"01+REON+000+0]99999999999]", true, std::nullopt},  // beyond the integer range
        {"01+REON+000+0]-5]", true, std::nullopt},
        {"95+RH+000+15/05/24 10:20:30]", false, std::nullopt},
        {"01+REON+00+6]5]ACESSO LIBERADO]", false, std::nullopt},
        {"", false, std::nullopt},
    };
    // The tab number is checked only for payloads that are requests.
    for (const auto& c : casos) {
        EXPECT_EQ(EhPedidoAcesso(c.carga), c.pedido) << c.carga;
        if (c.pedido) {
            EXPECT_EQ(NumeroComandaEvento(c.carga), c.numero) << c.carga;
        }
    }
}

// The clock answer carries dd/mm/yy hh:mm:ss after 95+RH+000+. 24 reads as 2024 and 99 as 1999,
// and an impossible date or another message gives SemDataHora.
TEST(FuncCatraca, ClockOfTheTurnstileAnswer) {
    EXPECT_EQ(LerRelogioCatraca("95+RH+000+15/05/24 10:20:30]1]"),
              CodificarData(2024, 5, 15) + CodificarHora(10, 20, 30));
    EXPECT_EQ(LerRelogioCatraca("95+RH+000+31/12/99 23:59:59"),
              CodificarData(1999, 12, 31) + CodificarHora(23, 59, 59));
    EXPECT_EQ(LerRelogioCatraca(""), SemDataHora);
    EXPECT_EQ(LerRelogioCatraca("95+RH+000+31/02/24 10:20:30]"), SemDataHora);
    EXPECT_EQ(LerRelogioCatraca("01+REON+000+0]123]15/05/2024 10:00:00]"), SemDataHora);
}

TEST(FuncCatraca, StatusTextsAndHelpers) {
    EXPECT_EQ(DataHoraOuNull(SemDataHora), "Null");
    // Any time at or before SemDataHora prints as Null.
    EXPECT_EQ(DataHoraOuNull(SemDataHora - std::chrono::days{1}), "Null");
    EXPECT_EQ(DataHoraOuNull(CodificarData(2024, 5, 15) + CodificarHora(8, 5, 3)), "2024-05-15 08:05:03");
    EXPECT_EQ(RemoverTrecho("AA-BB-CC-DD-EE-FF", "-"), "AABBCCDDEEFF");
    EXPECT_EQ(RemoverTrecho("-----", "-"), "");
    // Twelve zeros, the prefix, then the number's last three digits padded to three: 77 with 12345
    // gives 00000000000077345.
    EXPECT_EQ(CodigoComandaTec("77", 5), "00000000000077005");
    EXPECT_EQ(CodigoComandaTec("77", 12345), "00000000000077345");
    EXPECT_EQ(CodigoComandaTec("", 42), "000000000000042");
    // The MAC is either empty or exactly 12 characters, with no dashes.
    const std::string mac = EnderecoMAC();
    EXPECT_TRUE(mac.empty() || mac.size() == 12) << mac;
    EXPECT_EQ(mac.find('-'), std::string::npos);
}

// The key is the 44 digits after p= in the QR text, ending before '|' or '>'; a text without the
// key gives an empty string.
TEST(FuncCatraca, AccessKeyOfAReceiptQrCode) {
    const std::string chave = "35240511222333000181650010000001231000001234";
    EXPECT_EQ(ChaveNFeDoQRCode("https://nfce.fazenda.sp.gov.br/qrcode?p=" + chave + "|2|1|1|ABCDEF"), chave);
    EXPECT_EQ(ChaveNFeDoQRCode("<qrcode>https://x/qrcode?p=" + chave + "></qrcode>"), chave);
    EXPECT_EQ(ChaveNFeDoQRCode("sem chave"), "");
}

}  // namespace
}  // namespace vorn
