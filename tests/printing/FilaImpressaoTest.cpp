// The print queue: 99 slots that wrap, queue files written and read back, failed jobs sent to the
// end without being lost.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ApoioImpressao.h"
#include "core/FormatosBR.h"
#include "platform/sys/Encoding.h"
#include "printing/ArquivoFilaImpressao.h"

namespace vorn {
namespace {

using TAmbiente = teste::TAmbienteDados;
using teste::TModuloTeste;

std::string Ler(const std::filesystem::path& arquivo) {
    return teste::LerArquivo(arquivo);
}

// ambiente is declared before modulo, so the data root exists before the module is built and is
// destroyed after it. The fake service knows COZINHA and BAR, and a printer index given when
// adding is a position in that list, 0 or 1.
class FilaImpressao : public ::testing::Test {
  protected:
    std::filesystem::path PastaFila() const { return std::filesystem::path(modulo->PathImp()); }

    bool Adicionar(int impressora, const std::string& texto, const std::string& id = "") {
        return modulo->AdicionarFilaImpressao(impressora, {.texto = {texto}, .identificador = id});
    }

    TAmbiente ambiente;
    TModuloTeste modulo{{"COZINHA", "BAR"}};
};

// The queue holds MAX_QUEUE_SIZE jobs, here 99 in slots 0 to 98, and the next add fails and is
// logged. Every job takes its identifier from the fixed clock, so the second one in the same
// second gets "_2" appended and all 99 files stay distinct.
TEST_F(FilaImpressao, AHundredthJobMeetsAFullQueueAndIsReported) {
    for (int i = 0; i < TImpressaoPadrao::MAX_QUEUE_SIZE; ++i) {
        ASSERT_TRUE(Adicionar(0, "job " + std::to_string(i))) << i;
    }
    EXPECT_FALSE(Adicionar(0, "um a mais"));
    EXPECT_TRUE(ambiente.LogContem("Erro ao adicionar impressão na fila: Fila atingiu o tamanho máximo!"));
    const auto estado = modulo->EstadoFila();
    EXPECT_EQ(estado.FilaCount, 99);
    EXPECT_EQ(estado.FilaPrimeiro, 0);
    EXPECT_EQ(estado.FilaUltimo, 98);
    // Every job queued in the same second got its own identifier and its own file.
    EXPECT_EQ(teste::Arquivos(PastaFila()).size(), 99u);
    EXPECT_EQ(modulo->JobsFila()[0].identificador, "01072024103000");
    EXPECT_EQ(modulo->JobsFila()[1].identificador, "01072024103000_2");
}

// The overload that takes a folder and a file name stores printer id -99. Where nothing was given,
// colunas and copias read -1 and there is no font.
TEST_F(FilaImpressao, EveryFieldOfTheJobReachesItsSlot) {
    const TFonte fonte{.Nome = "Arial", .Tamanho = 10, .Negrito = true};
    const TTrabalhoFila trabalho{.texto = {"linha 1", "linha 2"},
                                 .fonte = fonte,
                                 .colunas = 40,
                                 .copias = 2,
                                 .orientacao = "paisagem",
                                 .titulo = "Pedido 7",
                                 .identificador = "J1"};
    ASSERT_TRUE(modulo->AdicionarFilaImpressao(1, trabalho));
    // The folder keeps its trailing slash exactly as given.
    const std::string pdfs = (ambiente.Dados() / "pdfs").string() + "/";
    ASSERT_TRUE(modulo->AdicionarFilaImpressao(pdfs, "j2.pdf", {.texto = {"x"}, .identificador = "J2"}));
    const auto jobs = modulo->JobsFila();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].id_impressora, 1);
    EXPECT_EQ(jobs[0].texto, trabalho.texto);
    EXPECT_EQ(jobs[0].fonte, fonte);
    EXPECT_EQ(jobs[0].colunas, 40);
    EXPECT_EQ(jobs[0].copias, 2);
    EXPECT_EQ(jobs[0].orientacao, "paisagem");
    EXPECT_EQ(jobs[0].titulo, "Pedido 7");
    EXPECT_EQ(jobs[0].identificador, "J1");
    EXPECT_EQ(jobs[0].path, "");
    EXPECT_EQ(jobs[0].arquivo, "");
    EXPECT_EQ(jobs[1].id_impressora, -99);
    EXPECT_EQ(jobs[1].path, pdfs);
    EXPECT_EQ(jobs[1].arquivo, "j2.pdf");
    EXPECT_EQ(jobs[1].texto, std::vector<std::string>{"x"});
    EXPECT_EQ(jobs[1].fonte, std::nullopt);
    EXPECT_EQ(jobs[1].colunas, -1);
    EXPECT_EQ(jobs[1].copias, -1);
    EXPECT_EQ(jobs[1].identificador, "J2");
}

// Each job is printed right after it is added, so after 99 cycles FilaUltimo rests on slot 98 and
// the queue and its folder are empty. The next two adds wrap to slots 0 and 1. Jobs alternate
// printers by i % 2, and all 99 reach the fake service.
TEST_F(FilaImpressao, AfterTheLastSlotTheQueueWrapsToSlotZero) {
    for (int i = 0; i < TImpressaoPadrao::MAX_QUEUE_SIZE; ++i) {
        ASSERT_TRUE(Adicionar(i % 2, "job " + std::to_string(i)));
        ASSERT_TRUE(modulo->ImprimirFilaImpressao());
    }
    EXPECT_EQ(modulo->EstadoFila().FilaUltimo, 98);
    EXPECT_EQ(modulo->EstadoFila().FilaCount, 0);
    EXPECT_TRUE(teste::Arquivos(PastaFila()).empty()) << "printed jobs take their files with them";
    ASSERT_TRUE(Adicionar(1, "volta"));
    ASSERT_TRUE(Adicionar(1, "seguinte"));
    const auto estado = modulo->EstadoFila();
    EXPECT_EQ(estado.FilaPrimeiro, 0);
    EXPECT_EQ(estado.FilaUltimo, 1);
    EXPECT_EQ(estado.FilaCount, 2);
    EXPECT_EQ(modulo.impressoras->trabalhos.size(), 99u);
    EXPECT_EQ(modulo.impressoras->trabalhos[98].documento.lines.front(), "job 98");
}

// Jobs saved by one module and loaded by a second keep every field but datahora, which takes the
// loading module's clock, one day later. Each file name becomes the job's identificador. The rows
// cover each font style alone, no font, empty lines and accented text.
TEST_F(FilaImpressao, SavedAndLoadedJobsKeepEverythingButTheirTime) {
    const struct {
        std::string nome;
        Impressao job;
    } casos[] = {
        {"todos",
         [] {
             Impressao j;
             j.id_impressora = 1;
             // After name and size, the positional flags are bold, italic, underline and strike in
             // that order, as the row names show.
             j.fonte = TFonte{"Fonte Çedilha", 12, true, true, true, true};
             j.colunas = 32;
             j.copias = 2;
             j.orientacao = "Paisagem";
             j.titulo = "Título da impressão";
             j.path = "/var/lib/vorn/pdfs/";
             j.arquivo = "saída.pdf";
             j.texto = {"Olá, coração!", "", "ÇÃÕ € ñ", "  recuo"};
             return j;
         }()},
        {"negrito",
         [] {
             Impressao j;
             j.id_impressora = -1;
             j.fonte = TFonte{"Courier New", 8, true};
             j.texto = {"linha"};
             return j;
         }()},
        {"italico",
         [] {
             Impressao j;
             j.fonte = TFonte{"Arial", 9, false, true};
             return j;
         }()},
        {"sublinhado",
         [] {
             Impressao j;
             j.fonte = TFonte{"Arial", 10, false, false, true};
             j.texto = {"", ""};
             return j;
         }()},
        {"riscado",
         [] {
             Impressao j;
             j.fonte = TFonte{"Arial", 11, false, false, false, true};
             return j;
         }()},
        {"semestilo",
         [] {
             Impressao j;
             j.id_impressora = -99;
             j.fonte = TFonte{"Arial", 14};
             j.texto = {"a"};
             return j;
         }()},
        {"semfonte",
         [] {
             Impressao j;
             j.id_impressora = 0;
             j.texto = {"sem fonte"};
             return j;
         }()},
    };
    const std::filesystem::path pasta = ambiente.Dados() / "fila";
    for (const auto& c : casos) modulo->SalvarImpressao(c.job, pasta.string(), c.nome);

    TModuloTeste outro{{"COZINHA", "BAR"}};
    outro.agora = teste::MomentoTeste() + std::chrono::days{1};  // the next day
    outro->CarregarFilaImpressao(pasta.string());
    const auto jobs = outro->JobsFila();
    ASSERT_EQ(jobs.size(), std::size(casos));
    for (const auto& job : jobs) {
        const auto c = std::find_if(std::begin(casos), std::end(casos),
                                    [&](const auto& x) { return x.nome == job.identificador; });
        ASSERT_NE(c, std::end(casos)) << job.identificador;
        EXPECT_EQ(job.id_impressora, c->job.id_impressora) << c->nome;
        EXPECT_EQ(job.fonte, c->job.fonte) << c->nome;
        EXPECT_EQ(job.colunas, c->job.colunas) << c->nome;
        EXPECT_EQ(job.copias, c->job.copias) << c->nome;
        EXPECT_EQ(job.orientacao, c->job.orientacao) << c->nome;
        EXPECT_EQ(job.titulo, c->job.titulo) << c->nome;
        EXPECT_EQ(job.path, c->job.path) << c->nome;
        EXPECT_EQ(job.arquivo, c->job.arquivo) << c->nome;
        EXPECT_EQ(job.texto, c->job.texto) << c->nome;
        EXPECT_EQ(FormatarDataHoraBR(job.datahora), "02/07/2024 10:30:00") << c->nome;
        EXPECT_TRUE(job.ativo);
    }
    // Loaded jobs are not written again.
    EXPECT_EQ(teste::Arquivos(outro->PathImp()).size(), 0u);
}

// Pins the exact bytes: a header line, then each field as a bracketed tag line followed by its
// value, all ended with CR LF and a blank line at the end. Styles are each followed by ';', and
// accented letters take one byte each. Unset colunas, orientacao and titulo produce no tag, while
// the empty PATH still gets its empty line.
TEST_F(FilaImpressao, QueueFileBytes) {
    Impressao job;
    job.id_impressora = 2;
    job.datahora = teste::MomentoTeste();
    job.fonte = TFonte{"Arial", 9, true, false, true};
    job.copias = 3;
    job.arquivo = "x.pdf";
    job.texto = {"Ação", "fim"};
    const std::string esperado =
        "IMPRESS\xC3O VORNSERVER05\r\n[DATAHORA]\r\n01/07/2024 10:30:00\r\n[ID_IMPRESSORA]\r\n2\r\n"
        "[FONTE_NOME]\r\nArial\r\n[FONTE_TAMANHO]\r\n9\r\n[FONTE_ESTILO]\r\nfsBold;fsUnderline;\r\n"
        "[COPIAS]\r\n3\r\n[PATH]\r\n\r\n[ARQUIVO]\r\nx.pdf\r\n[TEXTO]\r\nA\xE7\xE3o\r\nfim\r\n\r\n";
    EXPECT_EQ(MontarArquivoFilaImpressao(job), esperado);
}

// Only one of these adds a job. a.imp's first line is spelled without the accent, b.imp has a
// non-number printer id and is logged with path, tag and value, and c.txt carries no .imp name.
// d.imp loads as identifier "d", with printer 0 when no id is given.
TEST_F(FilaImpressao, FilesWithAnotherFirstLineOrBadNumbersAddNothing) {
    const std::filesystem::path pasta = ambiente.Dados() / "fila";
    std::filesystem::create_directories(pasta);
    std::ofstream(pasta / "a.imp", std::ios::binary) << "IMPRESSAO VORNSERVER05\r\n[TEXTO]\r\nx\r\n";
    std::ofstream(pasta / "b.imp", std::ios::binary)
        << sys::Utf8ToCp1252("IMPRESSÃO VORNSERVER05\r\n[ID_IMPRESSORA]\r\num\r\n[TEXTO]\r\nx\r\n");
    std::ofstream(pasta / "c.txt", std::ios::binary) << sys::Utf8ToCp1252("IMPRESSÃO VORNSERVER05\r\n");
    std::ofstream(pasta / "d.imp", std::ios::binary)
        << sys::Utf8ToCp1252("IMPRESSÃO VORNSERVER05\r\n[TEXTO]\r\nok\r\n");
    modulo->CarregarFilaImpressao(pasta.string());
    const auto jobs = modulo->JobsFila();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].identificador, "d");
    EXPECT_EQ(jobs[0].id_impressora, 0);
    EXPECT_EQ(jobs[0].texto, std::vector<std::string>{"ok"});
    EXPECT_TRUE(ambiente.LogContem("Erro ao carregar fila de impressão: " + (pasta / "b.imp").string() +
                                   ": valor inválido em [ID_IMPRESSORA]: 'um'"))
        << ambiente.LogInteiro();
}

// SalvarImpressao never overwrites an existing file, and a name that climbs out of the folder is
// refused and logged.
TEST_F(FilaImpressao, SavingOverAnExistingFileLeavesItAlone) {
    const std::filesystem::path pasta = ambiente.Dados() / "fila";
    std::filesystem::create_directories(pasta);
    std::ofstream(pasta / "existe.imp", std::ios::binary) << "antes";
    Impressao job;
    job.texto = {"depois"};
    modulo->SalvarImpressao(job, pasta.string(), "existe");
    EXPECT_EQ(Ler(pasta / "existe.imp"), "antes");
    EXPECT_EQ(teste::Arquivos(pasta), std::vector<std::string>{"existe.imp"});
    // A name that leaves the folder is refused.
    modulo->SalvarImpressao(job, pasta.string(), "../fora");
    EXPECT_FALSE(std::filesystem::exists(ambiente.Dados() / "fora.imp"));
    EXPECT_TRUE(ambiente.LogContem("Erro ao salvar impressão: nome de arquivo inválido: '../fora'"));
}

// COZINHA is out of paper, so A fails. A is moved behind B and the log names it with the printer's
// error, while its file stays. The next call prints B and deletes B.imp, leaving only A in the
// queue. ImprimirFilaImpressao returns false for the failure and true for the success.
TEST_F(FilaImpressao, AFailedJobGoesBehindTheOthersAndTheLogTellsWhy) {
    modulo.impressoras->comDefeito = {"COZINHA"};
    ASSERT_TRUE(Adicionar(0, "cozinha", "A"));
    ASSERT_TRUE(Adicionar(1, "bar", "B"));
    EXPECT_FALSE(modulo->ImprimirFilaImpressao());
    EXPECT_TRUE(
        ambiente.LogContem("A impressão da fila não ocorreu. Enviando impressão [A] para o fim da lista: "
                           "Erro ao imprimir texto: "
                           "Sem papel."))
        << ambiente.LogInteiro();
    auto jobs = modulo->JobsFila();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].identificador, "B");
    EXPECT_EQ(jobs[1].identificador, "A");
    EXPECT_EQ(teste::Arquivos(PastaFila()), (std::vector<std::string>{"A.imp", "B.imp"}));
    EXPECT_TRUE(modulo->ImprimirFilaImpressao());
    EXPECT_EQ(teste::Arquivos(PastaFila()), std::vector<std::string>{"A.imp"});
    EXPECT_EQ(modulo->EstadoFila().FilaCount, 1);
    EXPECT_EQ(modulo->LogImp(), "logimp: 0");
}

// Even with all 99 slots taken, the failed job is re-added at the end intact. FilaUltimo lands on
// slot 0, the slot it freed.
TEST_F(FilaImpressao, AFailedJobOfAFullQueueIsNotLost) {
    modulo.impressoras->comDefeito = {"COZINHA"};
    ASSERT_TRUE(Adicionar(0, "primeiro", "P"));
    for (int i = 1; i < TImpressaoPadrao::MAX_QUEUE_SIZE; ++i) ASSERT_TRUE(Adicionar(1, "x"));
    EXPECT_FALSE(modulo->ImprimirFilaImpressao());
    const auto jobs = modulo->JobsFila();
    ASSERT_EQ(jobs.size(), 99u);
    EXPECT_EQ(jobs.back().identificador, "P");
    EXPECT_EQ(jobs.back().texto, std::vector<std::string>{"primeiro"});
    EXPECT_EQ(modulo->EstadoFila().FilaUltimo, 0);
}

// With SEND_TO_LAST off, the failed job stays at the front. With SAVE_QUEUE off, nothing is
// written to PathImp.
TEST_F(FilaImpressao, WithoutSendToLastAFailedJobStaysFirst) {
    TOpcoesImpressao opcoes;
    opcoes.SEND_TO_LAST = false;
    opcoes.SAVE_QUEUE = false;
    TModuloTeste semReenvio({"COZINHA"}, opcoes);
    semReenvio.impressoras->comDefeito = {"COZINHA"};
    ASSERT_TRUE(semReenvio->AdicionarFilaImpressao(0, {.texto = {"a"}, .identificador = "A"}));
    ASSERT_TRUE(semReenvio->AdicionarFilaImpressao(0, {.texto = {"b"}, .identificador = "B"}));
    EXPECT_FALSE(semReenvio->ImprimirFilaImpressao());
    EXPECT_EQ(semReenvio->JobsFila().front().identificador, "A");
    EXPECT_TRUE(teste::Arquivos(semReenvio->PathImp()).empty());
}

// The listing has one object per job in queue order, with id_impressora as a string and every text
// line ended by CR LF. A printer name appears only for printer jobs, and path and arquivo only for
// file jobs. The file job is written to saida.pdf without reaching the fake service. The second
// call prints B1, and the third finds the queue empty and returns false.
TEST_F(FilaImpressao, PdfJobsPrintIntoTheirFileAndTheListingShowsTheQueue) {
    const std::filesystem::path pdfs = ambiente.Dados() / "pdfs";
    ASSERT_TRUE(modulo->AdicionarFilaImpressao(pdfs.string(), "saida.pdf",
                                               {.texto = {"PDF"}, .identificador = "P1"}));
    ASSERT_TRUE(Adicionar(1, "bar", "B1"));
    EXPECT_EQ(
        modulo->RetornarFilaImpressaoJSON().dump(),
        R"([{"identificador":"P1","datahora":"01/07/2024 10:30:00","id_impressora":"-99",)"
        R"("path":")" +
            pdfs.string() +
            R"(","arquivo":"saida.pdf","texto":"PDF\r\n"},)"
            R"({"identificador":"B1","datahora":"01/07/2024 10:30:00","id_impressora":"1","impressora":"BAR",)"
            R"("texto":"bar\r\n"}])");
    EXPECT_TRUE(modulo->ImprimirFilaImpressao());
    EXPECT_TRUE(std::filesystem::exists(pdfs / "saida.pdf"));
    EXPECT_TRUE(modulo.impressoras->trabalhos.empty());
    EXPECT_TRUE(modulo->ImprimirFilaImpressao());
    EXPECT_FALSE(modulo->ImprimirFilaImpressao());
    EXPECT_EQ(modulo->RetornarFilaImpressaoJSON().dump(), "[]");
}

}  // namespace
}  // namespace vorn
