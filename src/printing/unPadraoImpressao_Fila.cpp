// TImpressaoPadrao: the print queue and its queue files.
#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "core/FormatosBR.h"
#include "core/Texto.h"
#include "core/unArquivos.h"
#include "core/unWindowsUtils.h"
#include "printing/ArquivoExclusivo.h"
#include "printing/ArquivoFilaImpressao.h"
#include "printing/unPadraoImpressao.h"

namespace vorn {

namespace {

constexpr int kEsperasFila = 10;
constexpr std::chrono::milliseconds kPassoEspera{1000};
constexpr const char* kFilaCheia = "Fila atingiu o tamanho máximo!";

// Clears the insertion mark at the end of its scope.
class TMarcaFila {
  public:
    // Holds a reference, so the atomic must outlive the mark. Create it only after AdquirirFila
    // returned true, because the destructor clears the mark on every exit, exceptions included,
    // whoever set it.
    explicit TMarcaFila(std::atomic<bool>& marca) : marca_(marca) {}
    ~TMarcaFila() { marca_.store(false); }
    TMarcaFila(const TMarcaFila&) = delete;
    TMarcaFila& operator=(const TMarcaFila&) = delete;

  private:
    std::atomic<bool>& marca_;
};

// Reads the whole file in binary mode, so the parser gets the bytes unchanged. A file that cannot
// be opened throws, and CarregarFilaImpressao logs that per file.
std::string LerBytes(const std::filesystem::path& arquivo) {
    std::ifstream entrada(arquivo, std::ios::binary);
    if (!entrada) throw std::runtime_error("não foi possível ler " + arquivo.string());
    std::ostringstream bytes;
    bytes << entrada.rdbuf();
    return bytes.str();
}

void ExigirNomeSeguro(const std::string& nome) {
    if (!NomeArquivoSeguro(nome)) throw std::invalid_argument("nome de arquivo inválido: '" + nome + "'");
}

}  // namespace

// Swapping false to true succeeds only when the mark was clear. Tries are spaced kPassoEspera
// apart: with kEsperasFila 10 it tries 11 times with 10 waits, giving up after about ten seconds.
// On true the caller owns the mark and must release it.
bool TImpressaoPadrao::AdquirirFila() {
    for (int espera = 0;; ++espera) {
        bool livre = false;
        if (QueueUsage.compare_exchange_strong(livre, true)) return true;
        if (espera == kEsperasFila) return false;
        esperar_(kPassoEspera);
    }
}

namespace {

// Copies only the content. Callers set id_impressora, path and arquivo; InserirFilaImpressao fills
// ativo, datahora and an empty identificador.
Impressao JobDoTrabalho(const TTrabalhoFila& trabalho) {
    Impressao job;
    job.texto = trabalho.texto;
    job.fonte = trabalho.fonte;
    job.colunas = trabalho.colunas;
    job.copias = trabalho.copias;
    job.orientacao = trabalho.orientacao;
    job.titulo = trabalho.titulo;
    job.identificador = trabalho.identificador;
    return job;
}

}  // namespace

bool TImpressaoPadrao::AdicionarFilaImpressao(int pID_impressora, const TTrabalhoFila& pTrabalho) {
    Impressao job = JobDoTrabalho(pTrabalho);
    job.id_impressora = pID_impressora;
    return AdicionarJob(std::move(job));
}

bool TImpressaoPadrao::AdicionarFilaImpressao(const std::string& pPath, const std::string& pArquivo,
                                              const TTrabalhoFila& pTrabalho) {
    Impressao job = JobDoTrabalho(pTrabalho);
    // An id below -1, together with a path and a file name, makes ImprimirFilaImpressao send the
    // job to ImprimirTexto_PDF.
    job.id_impressora = -99;
    job.path = pPath;
    job.arquivo = pArquivo;
    return AdicionarJob(std::move(job));
}

// The queue file is written only when saveQueue_ is set. A busy mark is logged and the job is
// dropped with false.
bool TImpressaoPadrao::AdicionarJob(Impressao job) {
    if (!AdquirirFila()) {
        GravaLog("Erro ao adicionar impressão na fila: fila ocupada.", 0);
        return false;
    }
    const TMarcaFila marca(QueueUsage);
    return InserirFilaImpressao(job, saveQueue_);
}

// Reads FilaImpressao without taking mutexFila_, because InserirFilaImpressao calls it with that
// mutex held. An id is taken when an active slot has it or PathImp() holds a .imp file of that
// name. If base and base_2 are both taken, base_3 is returned.
std::string TImpressaoPadrao::IdentificadorLivre(const std::string& base) const {
    const std::string pasta = PathImp();
    const auto emUso = [&](const std::string& id) {
        for (const Impressao& slot : FilaImpressao) {
            if (slot.ativo && slot.identificador == id) return true;
        }
        std::error_code erro;
        return std::filesystem::exists(pasta + id + ".imp", erro);
    };
    std::string id = base;
    for (int n = 2; emUso(id); ++n) id = base + "_" + std::to_string(n);
    return id;
}

bool TImpressaoPadrao::InserirFilaImpressao(const Impressao& job, bool salvar) {
    try {
        Impressao copia;
        {
            const std::lock_guard<std::mutex> trava(mutexFila_);
            // The slots form a ring: the new job goes after FilaUltimo and wraps to slot 0 after
            // MAX_QUEUE_SIZE - 1. A full count or an active target slot throws, so nothing is
            // inserted and the catch returns false.
            if (FilaCount == MAX_QUEUE_SIZE) throw std::runtime_error(kFilaCheia);
            int slot = FilaUltimo + 1;
            if (slot >= MAX_QUEUE_SIZE) {
                slot = 0;
                if (FilaImpressao[0].ativo) throw std::runtime_error(kFilaCheia);
            }
            if (FilaImpressao[slot].ativo) throw std::runtime_error("Fila indevidamente montada!");
            Impressao novo = job;
            novo.ativo = true;
            novo.datahora = Agora();
            // Two jobs queued in the same second would share their queue file: the later one gets
            // a suffix.
            if (novo.identificador.empty()) {
                novo.identificador = IdentificadorLivre(SomenteNumeros(FormatarDataHoraBR(novo.datahora)));
            }
            FilaImpressao[slot] = std::move(novo);
            // On an empty queue FilaPrimeiro can point anywhere, so the head moves to the new
            // slot.
            if (FilaCount == 0) FilaPrimeiro = slot;
            ++FilaCount;
            FilaUltimo = slot;
            // The copy lets the file be written after the lock is released. SalvarImpressao logs
            // its own failures, so a failed save still returns true with the job queued.
            copia = FilaImpressao[slot];
        }
        if (salvar) SalvarImpressao(copia, PathImp(), copia.identificador);
        return true;
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro ao adicionar impressão na fila: ") + e.what(), 0);
        return false;
    }
}

bool TImpressaoPadrao::RemoverFilaImpressao() {
    try {
        const std::lock_guard<std::mutex> trava(mutexFila_);
        if (FilaCount > 0) {
            // The head slot is reset and the head advances with wrap-around. FilaUltimo stays, so
            // the next insert still follows the last slot. An empty queue is left as it is.
            FilaImpressao[FilaPrimeiro] = Impressao{};
            FilaPrimeiro = (FilaPrimeiro + 1) % MAX_QUEUE_SIZE;
            --FilaCount;
        }
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro ao remover impressão da fila: ") + e.what(), 0);
    }
    return true;
}

// Takes mutexFila_, so it must not be called while that mutex is held; ImprimirFilaImpressao sets
// LogImp_ directly inside its locked block for that reason.
void TImpressaoPadrao::RegistrarPasso(const char* passo) {
    const std::lock_guard<std::mutex> trava(mutexFila_);
    LogImp_ = passo;
}

std::string TImpressaoPadrao::LogImp() const {
    const std::lock_guard<std::mutex> trava(mutexFila_);
    return LogImp_;
}

bool TImpressaoPadrao::ImprimirFilaImpressao() {
    // Only one caller prints at a time. mutexFila_ is held just long enough to copy the head, so
    // jobs can be added while printing runs.
    const std::lock_guard<std::mutex> umPorVez(mutexImprimirFila_);
    try {
        RegistrarPasso("logimp: 1");
        Impressao job;
        {
            const std::lock_guard<std::mutex> trava(mutexFila_);
            if (FilaCount == 0) {
                LogImp_ = "logimp: 0";
                return false;
            }
            LogImp_ = "logimp: 2";
            job = FilaImpressao[FilaPrimeiro];
        }
        std::string resultado;
        if (job.ativo) {
            RegistrarPasso("logimp: 3");
            if (!job.path.empty() && !job.arquivo.empty() && job.id_impressora < -1) {
                resultado = ImprimirTexto_PDF(job.path, job.arquivo, job.texto, job);
            } else {
                resultado = ImprimirTexto(job.id_impressora, job.texto, job);
            }
        }
        bool impresso = false;
        // Only kImpressaoFinalizada counts as printed. File deletion errors are ignored, so the
        // printed job still leaves the queue. A failed job moves to the end when sendToLast_ is
        // set; otherwise it stays first for the next call.
        if (resultado == kImpressaoFinalizada) {
            if (saveQueue_) {
                RegistrarPasso("logimp: 4");
                try {
                    DeletarImpressao(PathImp(), job.identificador);
                } catch (...) {
                }
            }
            RegistrarPasso("logimp: 5");
            RemoverFilaImpressao();
            impresso = true;
        } else if (sendToLast_) {
            MoverPrimeiroParaFim(job, resultado);
        }
        RegistrarPasso("logimp: 0");
        return impresso;
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro ao imprimir primeiro da fila: ") + e.what(), 0);
        return false;
    }
}

// The first job goes behind the others. It leaves its slot before its copy is queued, so a full
// queue still has room for it and no job is lost.
bool TImpressaoPadrao::MoverPrimeiroParaFim(const Impressao& job, const std::string& resultado) {
    GravaLog("A impressão da fila não ocorreu. Enviando impressão [" + job.identificador +
                 "] para o fim da lista: " + resultado,
             0);
    // With the mark busy, nothing moves. Otherwise the job keeps its identificador, and so its
    // file name, and InserirFilaImpressao gives it a new datahora.
    if (!AdquirirFila()) {
        GravaLog("Erro ao adicionar impressão na fila: fila ocupada; a impressão [" + job.identificador +
                     "] continua em primeiro.",
                 0);
        return false;
    }
    const TMarcaFila marca(QueueUsage);
    RemoverFilaImpressao();
    return InserirFilaImpressao(job, saveQueue_);
}

void TImpressaoPadrao::SalvarImpressao(const Impressao& pImpressao, const std::string& path,
                                       const std::string& filename) {
    try {
        // An empty filename falls back to the identificador. An empty path leaves the folder
        // empty, so the file goes to the working directory.
        const std::string nome = filename.empty() ? pImpressao.identificador : filename;
        ExigirNomeSeguro(nome);
        std::string pasta = NormalizarSeparadores(path);
        if (!pasta.empty() && pasta.back() != '/') pasta.push_back('/');
        if (!pasta.empty() && !CriarDiretorio(pasta)) {
            throw std::runtime_error("não foi possível criar a pasta " + pasta);
        }
        const std::string final = pasta + nome + ".imp";
        // The content goes to the .temp name and is then moved to the .imp name. A leftover .temp
        // file or a failed rename throws, and every error is only logged here, never passed on.
        const TGravacaoExclusiva r =
            GravarArquivoExclusivo(final + ".temp", final, MontarArquivoFilaImpressao(pImpressao));
        if (r == TGravacaoExclusiva::RenomearFalhou)
            throw std::runtime_error("não foi possível gravar " + final);
        if (r == TGravacaoExclusiva::TrabalhoExiste) {
            throw std::runtime_error("arquivo de trabalho já existe: " + final + ".temp");
        }
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro ao salvar impressão: ") + e.what(), 0);
    }
}

// Unlike SalvarImpressao, this throws: a rejected name or a filesystem error reaches the caller.
// For std::filesystem::remove, a missing file is not an error.
void TImpressaoPadrao::DeletarImpressao(const std::string& path, const std::string& filename) {
    ExigirNomeSeguro(filename);
    std::string pasta = NormalizarSeparadores(path);
    if (!pasta.empty() && pasta.back() != '/') pasta.push_back('/');
    std::filesystem::remove(pasta + filename + ".imp");
}

void TImpressaoPadrao::CarregarFilaImpressao(const std::string& path) {
    try {
        std::vector<std::filesystem::path> arquivos;
        // A missing folder throws here, and the outer catch logs it with nothing loaded.
        for (const auto& entrada : std::filesystem::directory_iterator(NormalizarSeparadores(path))) {
            if (entrada.is_regular_file() && entrada.path().extension() == ".imp") {
                arquivos.push_back(entrada.path());
            }
        }
        std::sort(arquivos.begin(), arquivos.end());
        for (const auto& arquivo : arquivos) {
            GravaLog("Lendo arquivo: " + arquivo.string(), 1);
            // One unreadable file does not keep the others out of the queue.
            try {
                std::optional<Impressao> job = LerArquivoFilaImpressao(LerBytes(arquivo));
                if (!job) continue;
                // The file name becomes the identificador, so DeletarImpressao later removes this
                // same file. salvar is false because the file already exists. Files load in sorted
                // path order, each taking the queue mark on its own. A file the parser returns
                // nothing for is skipped without a log.
                job->identificador = arquivo.stem().string();
                if (!AdquirirFila()) throw std::runtime_error("fila ocupada");
                const TMarcaFila marca(QueueUsage);
                InserirFilaImpressao(*job, false);
            } catch (const std::exception& e) {
                GravaLog("Erro ao carregar fila de impressão: " + arquivo.string() + ": " + e.what(), 0);
            }
        }
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro ao carregar fila de impressão: ") + e.what(), 0);
    }
}

TJSONValor TImpressaoPadrao::RetornarFilaImpressaoJSON() const {
    const std::vector<Impressao> jobs = JobsFila();
    const std::vector<Impressora> lista = Impressoras();
    TJSONValor fila = TJSONValor::array();
    for (const Impressao& job : jobs) {
        TJSONValor objeto = TJSONValor::object();
        objeto["identificador"] = job.identificador;
        objeto["datahora"] = FormatarDataHoraBR(job.datahora);
        objeto["id_impressora"] = std::to_string(job.id_impressora);
        // Only ids from 0 up name a list entry. An id past the list's end gives an empty name.
        if (job.id_impressora >= 0) {
            const auto indice = static_cast<std::size_t>(job.id_impressora);
            objeto["impressora"] = indice < lista.size() ? lista[indice].nome : std::string();
        }
        if (!job.path.empty() && !job.arquivo.empty()) {
            objeto["path"] = job.path;
            objeto["arquivo"] = job.arquivo;
        }
        if (!job.texto.empty()) {
            std::string texto;
            // Every line ends in CRLF, the last one too: {"a","b"} gives "a\r\nb\r\n".
            for (const std::string& linha : job.texto) texto += linha + "\r\n";
            objeto["texto"] = texto;
        }
        fila.push_back(std::move(objeto));
    }
    return fila;
}

TImpressaoPadrao::TEstadoFila TImpressaoPadrao::EstadoFila() const {
    const std::lock_guard<std::mutex> trava(mutexFila_);
    return TEstadoFila{FilaPrimeiro, FilaUltimo, FilaCount};
}

std::vector<Impressao> TImpressaoPadrao::JobsFila() const {
    const std::lock_guard<std::mutex> trava(mutexFila_);
    std::vector<Impressao> jobs;
    // Walks FilaCount slots from the head, wrapping at MAX_QUEUE_SIZE, and stops early at the
    // first inactive slot.
    for (int n = 0, slot = FilaPrimeiro; n < FilaCount; ++n, slot = (slot + 1) % MAX_QUEUE_SIZE) {
        if (!FilaImpressao[slot].ativo) break;
        jobs.push_back(FilaImpressao[slot]);
    }
    return jobs;
}

}  // namespace vorn
