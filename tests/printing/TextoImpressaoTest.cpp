// Text printing of the module: the printer a text goes to, the settings it takes, cut lines, the
// line limit, one print at a time, PDF files and raw jobs.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <regex>

#include "ApoioImpressao.h"
#include "core/unConfig.h"
#include "core/unWindowsUtils.h"
#include "platform/print/TextDocument.h"
#include "platform/sys/Encoding.h"

namespace vorn {
namespace {

using TAmbiente = teste::TAmbienteDados;
using teste::TModuloTeste;

// The app name makes job titles read "ServerComandas - Impressão". The module starts with COZINHA,
// BAR and CAIXA at ids 0, 1 and 2.
class TextoImpressao : public ::testing::Test {
  protected:
    void SetUp() override {
        AlterarConfig([](TConfiguracao& c) { c.Config.Appname = "ServerComandas"; });
    }
    // Only valid once the fake has recorded at least one job.
    const teste::TImpressorasFalsas::TTrabalho& Ultimo() const {
        return modulo.impressoras->trabalhos.back();
    }

    TAmbiente ambiente;
    TModuloTeste modulo{{"COZINHA", "BAR", "CAIXA"}};
};

TEST_F(TextoImpressao, ThePrinterOfTheIdAndItsDefaults) {
    // CAIXA is the fake system's current printer, used when neither the id nor the module's
    // default picks one.
    modulo.impressoras->padrao = "CAIXA";
    const struct {
        int id;
        std::string padrao;  // the module's default printer
        std::string impressora;
    } casos[] = {
        {1, "", "BAR"},
        {-1, "", "CAIXA"},  // no default printer: the system's current printer
        {-1, "cozinha", "COZINHA"},
        {-7, "bar", "BAR"},
    };
    for (const auto& c : casos) {
        // Each case reloads first, so the default index left by the previous case is cleared. In
        // the cases, id 1 picks BAR whatever the default is, and -7 is handled like -1.
        modulo->CarregarImpressoras();
        modulo->SetImpressoraPadrao(c.padrao);
        EXPECT_EQ(modulo->ImprimirTexto(c.id, {"a"}), kImpressaoFinalizada) << c.id;
        EXPECT_EQ(Ultimo().impressora, c.impressora) << c.id;
    }
    // A job without its own settings gets Courier New at 8 points bold, portrait, one feed line
    // and one copy.
    const auto& t = Ultimo();
    EXPECT_EQ(t.titulo, "ServerComandas - Impressão");
    EXPECT_EQ(t.copias, 1);
    EXPECT_EQ(t.documento.font.family, "Courier New");
    EXPECT_EQ(t.documento.font.sizePt, 8);
    EXPECT_TRUE(t.documento.font.bold);
    EXPECT_EQ(t.documento.orientation, print::Orientation::Portrait);
    EXPECT_EQ(t.documento.feedLines, 1);

    // The name of the default printer still finds it after a reload.
    modulo->CarregarImpressoras();
    // The default name "bar" left by the last case resolves to BAR again after the reload.
    EXPECT_EQ(modulo->ImprimirTexto(-1, {"a"}), kImpressaoFinalizada);
    EXPECT_EQ(Ultimo().impressora, "BAR");
    modulo->DefinirImpressoraPadrao("");
    modulo.impressoras->padrao.clear();
    // With no module default and no system default, an id of -1 has nowhere to go.
    EXPECT_EQ(modulo->ImprimirTexto(-1, {"a"}),
              "Erro ao imprimir texto: Nenhuma impressora padrão no sistema.");
    EXPECT_EQ(modulo->ImprimirTexto(5, {"a"}), "Erro ao imprimir texto: Impressora não encontrada.");
    // SUMIU is in the module's list at id 3 but not among the fake's names, so the failure carries
    // the printer name and is logged.
    modulo->AdicionarImpressora("SUMIU", "", std::nullopt, -1, 0);
    EXPECT_EQ(modulo->ImprimirTexto(3, {"a"}), "Erro ao imprimir texto: Impressora não encontrada: SUMIU");
    EXPECT_TRUE(ambiente.LogContem("Erro ao imprimir texto: Impressora não encontrada: SUMIU"));
}

TEST_F(TextoImpressao, PrinterSettingsThenJobSettings) {
    modulo->AdicionarImpressora("COPA", "", TFonte{"Arial", 11, false, true}, 40, 3);
    // COPA is also added to the fake's names so that the job can reach it. Its 40 columns cut 100
    // characters into 40 + 40 + 20. feedLines 4 matches its footer of 3 plus the one line a job
    // without a footer gets.
    modulo.impressoras->nomes.push_back("COPA");
    ASSERT_EQ(modulo->ImprimirTexto(3, {std::string(100, 'x')}), kImpressaoFinalizada);
    EXPECT_EQ(Ultimo().documento.lines,
              (std::vector<std::string>{std::string(40, 'x'), std::string(40, 'x'), std::string(20, 'x')}));
    EXPECT_EQ(Ultimo().documento.font.family, "Arial");
    EXPECT_TRUE(Ultimo().documento.font.italic);
    EXPECT_FALSE(Ultimo().documento.font.bold);
    EXPECT_EQ(Ultimo().documento.feedLines, 4);

    // Job settings override the printer's: 0 columns means no cut, the font size becomes 12, and
    // "PAISAGEM" becomes Landscape. The footer is not set on the job, so feedLines stays 4.
    Impressao job;
    job.fonte = TFonte{"Courier New", 12};
    job.colunas = 0;  // no cut
    job.copias = 2;
    job.titulo = "Pedido 12";
    job.orientacao = "PAISAGEM";
    ASSERT_EQ(modulo->ImprimirTexto(3, {std::string(100, 'y'), "ção"}, job), kImpressaoFinalizada);
    const auto& t = Ultimo();
    EXPECT_EQ(t.documento.lines, (std::vector<std::string>{std::string(100, 'y'), "ção"}));
    EXPECT_EQ(t.documento.font.sizePt, 12);
    EXPECT_EQ(t.copias, 2);
    EXPECT_EQ(t.titulo, "Pedido 12");
    EXPECT_EQ(t.documento.orientation, print::Orientation::Landscape);
    EXPECT_EQ(t.documento.feedLines, 4);

    job.colunas = 2;  // characters, not bytes
    // "açãoé" is 5 characters but 8 bytes in UTF-8; at 2 columns it cuts into 2 + 2 + 1
    // characters.
    ASSERT_EQ(modulo->ImprimirTexto(3, {"açãoé"}, job), kImpressaoFinalizada);
    EXPECT_EQ(Ultimo().documento.lines, (std::vector<std::string>{"aç", "ão", "é"}));
}

TEST_F(TextoImpressao, AtMostNineThousandNineHundredNinetyNineLines) {
    std::vector<std::string> texto;
    for (int i = 0; i < 12000; ++i) texto.push_back("linha " + std::to_string(i));
    // 12000 lines are cut to the first 9999, so the last one kept is "linha 9998".
    ASSERT_EQ(modulo->ImprimirTexto(0, texto), kImpressaoFinalizada);
    ASSERT_EQ(Ultimo().documento.lines.size(), 9999u);
    EXPECT_EQ(Ultimo().documento.lines.back(), "linha 9998");
    // Cut lines count too.
    Impressao job;
    job.colunas = 3;
    // 40000 characters at 3 columns would make 13334 lines; the limit applies after cutting, so
    // 9999 remain.
    ASSERT_EQ(modulo->ImprimirTexto(0, {std::string(40000, 'z')}, job), kImpressaoFinalizada);
    EXPECT_EQ(Ultimo().documento.lines.size(), 9999u);
}

TEST_F(TextoImpressao, OnePrintAtATime) {
    // Segurar makes the fake hold the job, and EsperarImpressao waits until the first print has
    // reached it. The calls that follow therefore run while that print is in progress.
    modulo.impressoras->Segurar();
    auto primeira = std::async(std::launch::async, [this] { return modulo->ImprimirTexto(0, {"um"}); });
    modulo.impressoras->EsperarImpressao();
    // A second print is refused at once rather than waiting, and the PDF path is refused with the
    // same reason.
    EXPECT_EQ(modulo->ImprimirTexto(1, {"dois"}), "Erro ao imprimir texto: Impressora em uso.");
    EXPECT_EQ(modulo->ImprimirTexto_PDF(ambiente.Dados().string(), "x.pdf", {"tres"}),
              "Erro ao gravar PDF: Impressora em uso.");
    modulo.impressoras->Soltar();
    EXPECT_EQ(primeira.get(), kImpressaoFinalizada);
    EXPECT_EQ(modulo->ImprimirTexto(1, {"dois"}), kImpressaoFinalizada);
    EXPECT_TRUE(ambiente.LogContem("Erro ao imprimir texto: Impressora em uso."));
}

TEST_F(TextoImpressao, PdfIntoTheGivenFolderOrThePdfFolderWithItsPages) {
    // Lines per page come from the default job font. 2 × porPagina + 1 lines therefore need 3
    // pages, which pdfinfo reports below; this requires pdfinfo to be installed.
    const int porPagina =
        print::PageFormatOf(print::Font{"Courier New", 8, true}, print::Orientation::Portrait).linesPerPage;
    std::vector<std::string> texto;
    for (int i = 0; i < 2 * porPagina + 1; ++i) texto.push_back("Linha " + std::to_string(i) + " ação");
    // An empty folder means the PDF folder: data folder, app name, then PDFs/.
    ASSERT_EQ(modulo->ImprimirTexto_PDF("", "relatorio.pdf", texto), kImpressaoFinalizada);
    const std::filesystem::path pdf = std::filesystem::path(modulo->PathPDF()) / "relatorio.pdf";
    ASSERT_TRUE(std::filesystem::exists(pdf)) << pdf;
    EXPECT_EQ(modulo->PathPDF(), ambiente.Dados().string() + "/" + RetornaNomeAplicacao() + "/PDFs/");

    FILE* pipe = popen(("pdfinfo '" + pdf.string() + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string info;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) info += buffer;
    pclose(pipe);
    std::smatch paginas;
    ASSERT_TRUE(std::regex_search(info, paginas, std::regex("Pages:\\s+(\\d+)"))) << info;
    EXPECT_EQ(paginas[1], "3");
    // Writing a PDF sends no job to the fake printer.
    EXPECT_TRUE(modulo.impressoras->trabalhos.empty());

    const std::filesystem::path outra = ambiente.Dados() / "outra";
    EXPECT_EQ(modulo->ImprimirTexto_PDF(outra.string(), "a.pdf", {"a"}), kImpressaoFinalizada);
    EXPECT_TRUE(std::filesystem::exists(outra / "a.pdf"));
    // A name that climbs out of the folder is refused before anything is written, so no b.pdf
    // appears in the parent.
    EXPECT_EQ(modulo->ImprimirTexto_PDF(outra.string(), "../b.pdf", {"a"}),
              "Erro ao gravar PDF: Nome de arquivo PDF inválido: '../b.pdf'");
    EXPECT_FALSE(std::filesystem::exists(ambiente.Dados() / "b.pdf"));
    // With the PDF printer name cleared, PDF output fails even though the folder and file name are
    // valid.
    modulo->DefinirImpressoraPDF("");
    EXPECT_EQ(modulo->ImprimirTexto_PDF(outra.string(), "c.pdf", {"a"}),
              "Erro ao gravar PDF: Impressora PDF não especificada!");
}

TEST_F(TextoImpressao, RawJobsInWindows1252WithCRLF) {
    // Id 2 is CAIXA. The raw bytes are Windows-1252, with each accented letter as one byte, and CR
    // LF after every line, including the empty one and the last.
    ASSERT_EQ(modulo->ImprimirTexto_WinSpool(2, {"Ação", "", "fim"}), kImpressaoFinalizada);
    EXPECT_EQ(Ultimo().impressora, "CAIXA");
    EXPECT_EQ(Ultimo().titulo, "ServerComandas - Impressão");
    EXPECT_EQ(Ultimo().bruto, "A\xE7\xE3o\r\n\r\nfim\r\n");
    // -1, 3 and 99 all give the same message, without a printer name.
    for (int id : {-1, 3, 99}) {
        EXPECT_EQ(modulo->ImprimirTexto_WinSpool(id, {"x"}),
                  "Erro ao imprimir texto via Winspool: Impressora não encontrada.")
            << id;
    }
    modulo->AdicionarImpressora("SUMIU", "", std::nullopt, -1, 0);
    // Here, unlike ImprimirTexto, a printer missing from the fake gives the message without its
    // name.
    EXPECT_EQ(modulo->ImprimirTexto_WinSpool(3, {"x"}),
              "Erro ao imprimir texto via Winspool: Impressora não encontrada.");
    // comDefeito makes the fake fail BAR; its error text comes back with the prefix and is logged.
    modulo.impressoras->comDefeito = {"BAR"};
    EXPECT_EQ(modulo->ImprimirTexto_WinSpool(1, {"x"}), "Erro ao imprimir texto via Winspool: Sem papel.");
    EXPECT_TRUE(ambiente.LogContem("Erro ao imprimir texto via Winspool: Sem papel."));
}

}  // namespace
}  // namespace vorn
