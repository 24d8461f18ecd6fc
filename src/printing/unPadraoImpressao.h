// TImpressaoPadrao: the base of the printing module. It keeps the list of the machine's printers
// with the default printer, the print folders (PDF output and spool/queue files), an in-memory
// print queue of 99 slots that is also kept as queue files, and prints texts itself: into a PDF
// file, on a printer of the list through the system's print service, or as raw bytes.
//
// Threading: one instance is shared by every thread. The list, the default printer and the
// folders are read and written under one lock (a rebuild is never seen half done); the queue has
// its own lock and the insertion mark `QueueUsage`; the printer mark `PrinterUsage` lets one
// text print run at a time (the test and the setting of each mark are one atomic step).
// Errors: the operations log their own failures ("Erro ao ...", level 0) and answer as their
// contracts say; only DeletarImpressao raises (std::exception) to its caller.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/unJSONUtils.h"
#include "platform/sys/DataHora.h"

namespace vorn::print {
class IPrinters;
}

namespace vorn {

inline constexpr const char* kImpressaoFinalizada = "Impressão finalizada.";
// Logged when the printer list is loaded on a machine without a print system that answers.
inline constexpr const char* kAvisoSemServicoImpressao =
    "Impressoras: nenhum serviço de impressão (CUPS) responde neste computador; a lista de impressoras "
    "fica vazia e nada sai direto numa impressora do sistema. Comandas e pedidos de cozinha continuam "
    "como arquivos na pasta de impressão e os PDFs continuam sendo gerados.";

// A printer or job font: name, size in points and the style set.
struct TFonte {
    std::string Nome = "Courier New";
    int Tamanho = 8;
    bool Negrito = false;
    bool Italico = false;
    bool Sublinhado = false;
    bool Riscado = false;
    friend bool operator==(const TFonte&, const TFonte&) = default;
};

// One printer of the list.
struct Impressora {
    std::string prefixo;  // "RAW" for the printers of the system
    std::string nome;
    int colunas = -1;  // characters per line; -1 = not set
    int espacamento_rodape = 0;
    std::optional<TFonte> fonte;
};

// One print job (queue slot or text print settings).
struct Impressao {
    int id_impressora = -99;  // index in the list; -1 = the default printer; below -1 = PDF output
    std::vector<std::string> texto;
    std::optional<TFonte> fonte;
    int colunas = -1;
    int copias = -1;
    std::string orientacao;  // "retrato" / "paisagem", any case; empty = portrait
    std::string titulo;
    std::string path;  // PDF output folder
    std::string arquivo;
    bool ativo = false;
    TDateTime datahora = SemDataHora;
    std::string identificador;  // name in the queue and stem of its queue file
    std::string modelo_impressao;
    std::string comandos;
};

// What a caller gives for a queued job; the rest of the queue slot is the queue's.
struct TTrabalhoFila {
    // Every member has an initialiser, so a caller names only what it sets ({.texto = ..., ...}).
    std::vector<std::string> texto{};
    std::optional<TFonte> fonte{};
    int colunas = -1;
    int copias = -1;
    std::string orientacao{};  // "retrato" / "paisagem", any case; empty = portrait
    std::string titulo{};
    std::string identificador{};  // name in the queue and stem of its queue file
};

struct TOpcoesImpressao {
    std::shared_ptr<print::IPrinters> Impressoras;           // default: the printers of CUPS
    std::function<TDateTime()> Relogio;                      // default: vorn::Agora
    std::function<void(std::chrono::milliseconds)> Esperar;  // default: sleeps the thread
    bool SAVE_QUEUE = true;                                  // queued jobs are also written as queue files
    bool SEND_TO_LAST = true;  // a queued job that fails to print goes to the end of the queue
};

class TImpressaoPadrao {
  public:
    static constexpr int MAX_QUEUE_SIZE = 99;
    static constexpr int MAX_PRINTER_SIZE = 99;

    // Creation: the folders under the data root ({data root}{exe name}/PDFs/ and
    // .../FilaImpressao/), an empty queue and the printer list, as ResetarModulo but without
    // logging: a failure to list shows at the next CarregarImpressoras (the service start's).
    explicit TImpressaoPadrao(TOpcoesImpressao Opcoes = {});
    virtual ~TImpressaoPadrao();
    TImpressaoPadrao(const TImpressaoPadrao&) = delete;
    TImpressaoPadrao& operator=(const TImpressaoPadrao&) = delete;

    // Empties the queue (files stay) and reloads the printer list.
    void ResetarModulo();

    // ---- Printer list
    // Rebuilds the list from the system's printers. Without a print system the list is empty and
    // kAvisoSemServicoImpressao is logged; another failure logs "Erro ao carregar impressoras: ".
    void CarregarImpressoras();
    void AdicionarImpressora(const std::string& pNome, const std::string& pPrefixo,
                             const std::optional<TFonte>& pFonte, int pColunas, int pEspacamentoRodape);
    // Appends one line per printer: "prefixo:nome" with `prefixo` and a prefix, else the name.
    void ListarImpressoras(std::vector<std::string>& list, bool prefixo) const;
    TJSONValor ListarImpressorasJSON() const;
    // The index of the default printer, or -1 (then nothing changes).
    int SetImpressoraPadrao(const std::string& nome);
    // The first printer whose name equals `nome` ignoring case (accented letters too); -1 when none.
    int GetImpressoraID(const std::string& nome) const;

    // Snapshots of the list and its companions.
    std::vector<Impressora> Impressoras() const;
    int ImpressorasCount() const;
    int ImpressoraPadraoID() const;
    std::string ImpressoraPadrao() const;
    // The default printer's name as the options give it (no search; the index is not changed).
    void DefinirImpressoraPadrao(const std::string& nome);
    // Folders, each ending with "/"; "\" is read as "/".
    std::string PathPDF() const;
    std::string PathImp() const;
    void DefinirPathPDF(const std::string& pasta);
    void DefinirPathImp(const std::string& pasta);
    std::string ImpressoraPDF() const;
    void DefinirImpressoraPDF(const std::string& nome);

    // ---- Print queue
    // Queues a job for the printer of list index `pID_impressora` (-1: the default printer).
    bool AdicionarFilaImpressao(int pID_impressora, const TTrabalhoFila& pTrabalho);
    // The PDF form: the job is written into pPath + pArquivo.
    bool AdicionarFilaImpressao(const std::string& pPath, const std::string& pArquivo,
                                const TTrabalhoFila& pTrabalho);
    bool RemoverFilaImpressao();
    // Prints the oldest job; true when it was printed (and left the queue).
    bool ImprimirFilaImpressao();
    // Queues the jobs of the "*.imp" files of a folder (they are not saved again).
    void CarregarFilaImpressao(const std::string& path);
    // Writes the queue file path + (filename or the job's identifier) + ".imp"; an existing file
    // is left untouched.
    void SalvarImpressao(const Impressao& pImpressao, const std::string& path, const std::string& filename);
    // Deletes path + filename + ".imp"; raises for a file name that is not a plain name.
    void DeletarImpressao(const std::string& path, const std::string& filename);
    TJSONValor RetornarFilaImpressaoJSON() const;

    struct TEstadoFila {
        int FilaPrimeiro = -1;
        int FilaUltimo = -1;
        int FilaCount = 0;
    };
    TEstadoFila EstadoFila() const;
    // The queued jobs, oldest first.
    std::vector<Impressao> JobsFila() const;
    std::string LogImp() const;

    // ---- Text printing. Each answers kImpressaoFinalizada or an error text.
    std::string ImprimirTexto(int id_impressora, std::vector<std::string> pTexto);
    std::string ImprimirTexto(int id_impressora, std::vector<std::string> pTexto,
                              const Impressao& ConfigImpressao);
    std::string ImprimirTexto_PDF(const std::string& path, const std::string& arquivo,
                                  std::vector<std::string> pTexto);
    std::string ImprimirTexto_PDF(const std::string& path, const std::string& arquivo,
                                  std::vector<std::string> pTexto, const Impressao& ConfigImpressao);
    // Raw bytes (each line and CR LF, in Windows-1252) to the printer of list index `id_impressora`.
    std::string ImprimirTexto_WinSpool(int id_impressora, const std::vector<std::string>& pTexto);

  protected:
    TDateTime Agora() const;
    // Applies `Alteracao` to the first printer named `nome` (as GetImpressoraID finds it), under the
    // list's lock; false when no printer has that name.
    bool AlterarImpressora(const std::string& nome, const std::function<void(Impressora&)>& Alteracao);
    // A copy of the printer named `nome`, else of the default printer; nullopt when neither exists.
    std::optional<Impressora> ImpressoraOuPadrao(const std::string& nome) const;
    print::IPrinters& SistemaImpressoras() const { return *impressoras_; }

  private:
    void ReiniciarFila();
    // CarregarImpressoras; `informar` false keeps a failure or an overflow out of the log.
    void CarregarListaSistema(bool informar);
    // Requires mutexLista_.
    int IndiceImpressora(const std::string& nome) const;
    // The queue.
    bool AdicionarJob(Impressao job);
    bool AdquirirFila();
    bool InserirFilaImpressao(const Impressao& job, bool salvar);
    std::string IdentificadorLivre(const std::string& base) const;
    bool MoverPrimeiroParaFim(const Impressao& job, const std::string& resultado);
    void RegistrarPasso(const char* passo);
    // Text printing.
    std::string ImprimirTextoCanvas(int id_impressora, const std::string& pathPdf, const Impressao& config,
                                    std::vector<std::string> texto, const std::string& arquivoPdf);

    const std::shared_ptr<print::IPrinters> impressoras_;
    const std::function<TDateTime()> relogio_;
    const std::function<void(std::chrono::milliseconds)> esperar_;
    const bool saveQueue_;
    const bool sendToLast_;

    mutable std::mutex mutexLista_;
    std::vector<Impressora> ListaImpressoras;  // at most MAX_PRINTER_SIZE; guarded by mutexLista_
    int ImpressoraPadraoID_ = -1;              // guarded by mutexLista_
    std::string ImpressoraPadrao_;             // guarded by mutexLista_
    std::string ImpressoraPDF_;                // guarded by mutexLista_
    std::string PathPDF_;                      // guarded by mutexLista_
    std::string PathImp_;                      // guarded by mutexLista_

    std::atomic<bool> PrinterUsage{false};
    std::atomic<bool> QueueUsage{false};
    const Impressao DefaultImpressao;

    mutable std::mutex mutexFila_;
    std::array<Impressao, MAX_QUEUE_SIZE> FilaImpressao;  // guarded by mutexFila_
    int FilaPrimeiro = -1;                                // guarded by mutexFila_
    int FilaUltimo = -1;                                  // guarded by mutexFila_
    int FilaCount = 0;                                    // guarded by mutexFila_
    std::string LogImp_;                                  // guarded by mutexFila_
    std::mutex mutexImprimirFila_;                        // one queue printer at a time
};

}  // namespace vorn
