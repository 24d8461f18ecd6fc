// Fuzz target: an order as the apps send it (JSON text) through the cart and the two fiscal
// document builders, NFC-e (normal regime) and CF-e SAT (Simples Nacional), with a fixed issuer
// and a catalogue that knows every product code. A builder may refuse an order (it raises with
// the step's label); a document it does give must be well-formed XML.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "cart/unCarrinho.h"
#include "fiscal/unGerarXML.h"
#include "platform/http/JsonReader.h"

namespace {

using namespace vorn;

// Answers every look-up from the code itself, so that the fuzzer reaches every tax branch.
class CatalogoFalso : public IConsultasDocumento {
  public:
    int ProximoNumeroNota(int, int) override { return ++numero_; }
    int CodigoMunicipioIBGE(const std::string& UF, const std::string& Cidade) override {
        return UF.empty() && Cidade.empty() ? 0 : 2304400;
    }
    std::optional<ProdutoDocumento> Produto(const std::string& Codigo) override {
        if (Codigo.empty() || Codigo == "0") return std::nullopt;
        const auto h = std::hash<std::string>{}(Codigo);
        ProdutoDocumento p;
        p.COD_PROD = static_cast<int>(h % 100000);
        p.DESCRICAO = "PRODUTO " + Codigo;
        p.COD_NCM = (h & 1) ? "21069090" : "";
        p.FLG_UNIDADE_VENDA = (h & 2) ? "UN" : "KG";
        p.CODIGO_BARRAS = (h & 4) ? "7891234567895" : "SEM GTIN";
        p.COD_DEPART = static_cast<int>(h % 7);
        p.FLG_SITUACAO_TRIB = std::string(1, "TINFX"[h % 5]);
        p.COD_ICMS = static_cast<int>(h % 3);
        p.PERC_ICMS_BRUTO = (h % 4) * 6.0;
        static constexpr int kCst[] = {1, 4, 6, 7, 8, 9, 49, 99, 0, 3};
        p.COD_PIS = kCst[h % 10];
        p.COD_COFINS = kCst[(h / 10) % 10];
        p.PERC_PIS = 1.65;
        p.PERC_COFINS = 7.6;
        return p;
    }
    bool ProdutoProducao(int CodProd, int) override { return CodProd % 2 == 0; }
    double PercentualICMS(int CodICMS) override { return CodICMS * 9.0; }
    std::string RetornarCEST(const std::string& NCM, int) override { return NCM.empty() ? "" : "1700100"; }

  private:
    int numero_ = 0;
};

ContextoDocumento Contexto(int Modelo, int Regime) {
    ContextoDocumento c;
    c.Cfg.vRegimeTrib = Regime;
    c.Cfg.vTipoAmbiente = 2;
    c.Cfg.vSerieNF = 1;
    c.Cfg.vModeloNF = Modelo;
    c.Cfg.vCFeLayout = 0.08;
    c.Cfg.vCFeSign = "assinatura";
    c.Cfg.vCFeNumCaixa = 1;
    c.Emit = Emitente{"12345678000195",
                      "061234567",
                      "LOJA DEMO LTDA",
                      "LOJA DEMO",
                      "85999990000",
                      "RUA A",
                      "100",
                      "",
                      "CENTRO",
                      "Fortaleza",
                      "CE",
                      "60010000",
                      "23",
                      "2304400"};
    c.Agora.momento = std::chrono::local_seconds(std::chrono::seconds(1717243200));
    c.Agora.deslocamentoUTC = std::chrono::minutes(-180);
    return c;
}

void Construir(const nlohmann::ordered_json& pedido, bool sat) {
    Carrinho carrinho;
    try {
        MontarCarrinho(pedido, carrinho);
    } catch (const std::runtime_error&) {
        return;  // not an order
    }
    CatalogoFalso catalogo;
    std::string xml;
    try {
        xml = sat ? GerarXMLSAT(carrinho, Contexto(59, 1), catalogo)
                  : GerarXMLNFCe(carrinho, Contexto(65, 3), catalogo);
    } catch (const std::exception&) {
        return;  // refused with the step's label
    }
    pugi::xml_document documento;
    if (!documento.load_string(xml.c_str())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto pedido = vorn::http::ReadJson(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!pedido) return 0;
    Construir(*pedido, false);
    Construir(*pedido, true);
    return 0;
}
