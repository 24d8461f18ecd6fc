// TImpressaoPadrao: creation, folders and the printer list.
#include "printing/unPadraoImpressao.h"

#include <exception>
#include <thread>
#include <utility>

#include "core/unArquivos.h"
#include "core/unWindowsUtils.h"
#include "platform/print/Printers.h"
#include "platform/sys/DataHora.h"
#include "platform/sys/Encoding.h"

namespace vorn {

namespace {

// A folder as the module keeps it: "/" separators and a trailing "/".
std::string Pasta(const std::string& pasta) {
    // The given folder gets "/" separators and exactly one trailing "/", so callers can append a
    // file name directly; for example, a folder given with backslashes and no ending comes back
    // with forward slashes and a final "/".
    std::string p = NormalizarSeparadores(pasta);
    // An empty folder stays empty rather than becoming "/", so an unset folder never turns into
    // the root.
    if (!p.empty() && p.back() != '/') p.push_back('/');
    return p;
}

void LogErro(const char* inicio, const std::exception& e) {
    GravaLog(std::string(inicio) + e.what(), 0);
}

// Builds a list entry without a lock; the callers take mutexLista_ themselves when the entry goes
// into the list.
Impressora NovaImpressora(const std::string& nome, const std::string& prefixo,
                          const std::optional<TFonte>& fonte, int colunas, int espacamentoRodape) {
    Impressora impressora;
    impressora.prefixo = prefixo;
    impressora.nome = nome;
    impressora.colunas = colunas;
    impressora.espacamento_rodape = espacamentoRodape;
    impressora.fonte = fonte;
    return impressora;
}

}  // namespace

// Options that are left empty get defaults: the CUPS printer list, and a wait that sleeps the
// calling thread. An empty clock is kept as it is, and Agora falls back to vorn::Agora.
TImpressaoPadrao::TImpressaoPadrao(TOpcoesImpressao Opcoes)
    : impressoras_(Opcoes.Impressoras ? std::move(Opcoes.Impressoras) : print::CupsPrinters()),
      relogio_(std::move(Opcoes.Relogio)),
      esperar_(Opcoes.Esperar ? std::move(Opcoes.Esperar)
                              : std::function<void(std::chrono::milliseconds)>(
                                    [](std::chrono::milliseconds t) { std::this_thread::sleep_for(t); })),
      saveQueue_(Opcoes.SAVE_QUEUE),
      sendToLast_(Opcoes.SEND_TO_LAST) {
    // Both folders hang off one base; with a hypothetical base "{dir}{app}/", PDFs go to
    // "{dir}{app}/PDFs/" and queue files to "{dir}{app}/FilaImpressao/". DefinirPathPDF and
    // DefinirPathImp can replace them later.
    const std::string base = RetornaDiretorioAplicacao() + RetornaNomeAplicacao() + "/";
    ImpressoraPDF_ = "Microsoft Print to PDF";
    PathPDF_ = base + "PDFs/";
    PathImp_ = base + "FilaImpressao/";
    // The list is taken quietly here: the module is made before the service start writes its
    // first log line, and the start's printing step loads the list again and reports what it finds.
    ReiniciarFila();
    CarregarListaSistema(false);
}

TImpressaoPadrao::~TImpressaoPadrao() = default;

// Every timestamp of the module goes through this, so an injected clock controls the queue's
// times.
TDateTime TImpressaoPadrao::Agora() const {
    return relogio_ ? relogio_() : vorn::Agora();
}

void TImpressaoPadrao::ResetarModulo() {
    ReiniciarFila();
    CarregarImpressoras();
}

// Positions -1 with a count of 0 mark an empty queue; each slot is reset to a default job, but the
// queue files on disk are not touched.
void TImpressaoPadrao::ReiniciarFila() {
    const std::lock_guard<std::mutex> trava(mutexFila_);
    FilaPrimeiro = -1;
    FilaUltimo = -1;
    FilaCount = 0;
    for (Impressao& slot : FilaImpressao) slot = Impressao{};
}

// ---------------------------------------------------------------------------------------------
// Printer list

void TImpressaoPadrao::CarregarImpressoras() {
    CarregarListaSistema(true);
}

// The new list is built without the lock and swapped in under it, so readers see either the old
// list or the whole new one, never a half-built list.
void TImpressaoPadrao::CarregarListaSistema(bool informar) {
    const auto registrar = [informar](const std::string& mensagem) {
        if (informar) GravaLog(mensagem, 0);
    };
    std::vector<Impressora> nova;
    try {
        const std::vector<std::string> nomes = impressoras_->List();
        for (const std::string& nome : nomes) {
            // The list stops at MAX_PRINTER_SIZE; with 105 system printers, 99 are kept and the
            // message reports 105 - 99 = 6 ignored.
            if (static_cast<int>(nova.size()) == MAX_PRINTER_SIZE) {
                registrar("Lista de impressoras cheia: " + std::to_string(nomes.size() - nova.size()) +
                          " impressora(s) do sistema ignorada(s).");
                break;
            }
            // System printers enter with prefix "RAW", no font, columns -1 (not set) and footer
            // spacing 0; ConfigurarImpressorasBD can later lay settings over them.
            nova.push_back(NovaImpressora(nome, "RAW", std::nullopt, -1, 0));
        }
    } catch (const print::PrintSystemUnavailable&) {
        registrar(kAvisoSemServicoImpressao);
        // Any entries gathered before the failure are dropped, so a failed load always leaves an
        // empty list rather than a partial one.
        nova.clear();
    } catch (const std::exception& e) {
        registrar(std::string("Erro ao carregar impressoras: ") + e.what());
        nova.clear();
    }
    const std::lock_guard<std::mutex> trava(mutexLista_);
    ListaImpressoras = std::move(nova);
    // The old default index pointed into the replaced list, so it is cleared on every load. The
    // default name ImpressoraPadrao_ stays, and SetImpressoraPadrao must run again to find the
    // index.
    ImpressoraPadraoID_ = -1;
}

void TImpressaoPadrao::AdicionarImpressora(const std::string& pNome, const std::string& pPrefixo,
                                           const std::optional<TFonte>& pFonte, int pColunas,
                                           int pEspacamentoRodape) {
    const std::lock_guard<std::mutex> trava(mutexLista_);
    // A full list refuses the entry with a log line. Names are not checked for duplicates, so a
    // duplicate is appended and lookups by name still find only the first entry.
    if (static_cast<int>(ListaImpressoras.size()) >= MAX_PRINTER_SIZE) {
        GravaLog("Erro ao adicionar impressora: a lista de impressoras está cheia (" +
                     std::to_string(MAX_PRINTER_SIZE) + ").",
                 0);
        return;
    }
    ListaImpressoras.push_back(NovaImpressora(pNome, pPrefixo, pFonte, pColunas, pEspacamentoRodape));
}

void TImpressaoPadrao::ListarImpressoras(std::vector<std::string>& list, bool prefixo) const {
    const std::lock_guard<std::mutex> trava(mutexLista_);
    for (const Impressora& impressora : ListaImpressoras) {
        // Lines are appended to `list` without clearing it; a prefixed printer gives, for example,
        // "RAW:" followed by its name.
        list.push_back(prefixo && !impressora.prefixo.empty() ? impressora.prefixo + ":" + impressora.nome
                                                              : impressora.nome);
    }
}

TJSONValor TImpressaoPadrao::ListarImpressorasJSON() const {
    TJSONValor lista = TJSONValor::array();
    const std::lock_guard<std::mutex> trava(mutexLista_);
    for (std::size_t i = 0; i < ListaImpressoras.size(); ++i) {
        const Impressora& impressora = ListaImpressoras[i];
        TJSONValor objeto = TJSONValor::object();
        // Numbers are written as JSON strings. The id is the printer's index at the time of the
        // call, and it may point to another printer after a reload.
        objeto["id_impressora"] = std::to_string(i);
        objeto["prefixo"] = impressora.prefixo;
        objeto["nome"] = impressora.nome;
        objeto["colunas"] = std::to_string(impressora.colunas);
        objeto["espacamento_rodape"] = std::to_string(impressora.espacamento_rodape);
        if (impressora.fonte) {
            const TFonte& f = *impressora.fonte;
            objeto["fonte_nome"] = f.Nome;
            objeto["fonte_tamanho"] = std::to_string(f.Tamanho);
            // A style is written only when exactly one of the four flags is set. Bold plus italic
            // sums to 2 and writes no key; strikeout alone sums to 1 but also writes no key.
            const int estilos = f.Negrito + f.Italico + f.Sublinhado + f.Riscado;
            if (estilos == 1 && f.Negrito) objeto["fonte_estilo"] = "negrito";
            if (estilos == 1 && f.Italico) objeto["fonte_estilo"] = "italico";
            if (estilos == 1 && f.Sublinhado) objeto["fonte_estilo"] = "sublinhado";
        }
        lista.push_back(std::move(objeto));
    }
    return lista;
}

// The caller must hold mutexLista_. An empty name never matches. The search is a linear scan
// comparing UTF-8 upper-case forms, and the first match wins.
int TImpressaoPadrao::IndiceImpressora(const std::string& nome) const {
    if (nome.empty()) return -1;
    const std::string procurado = sys::ToUpperUtf8(nome);
    for (std::size_t i = 0; i < ListaImpressoras.size(); ++i) {
        if (sys::ToUpperUtf8(ListaImpressoras[i].nome) == procurado) return static_cast<int>(i);
    }
    return -1;
}

// The lock sits inside the try, so a failure while locking or while converting case is logged and
// answered as -1.
int TImpressaoPadrao::GetImpressoraID(const std::string& nome) const {
    try {
        const std::lock_guard<std::mutex> trava(mutexLista_);
        return IndiceImpressora(nome);
    } catch (const std::exception& e) {
        LogErro("Erro ao retornar impressora: ", e);
        return -1;
    }
}

int TImpressaoPadrao::SetImpressoraPadrao(const std::string& nome) {
    try {
        const std::lock_guard<std::mutex> trava(mutexLista_);
        const int indice = IndiceImpressora(nome);
        if (indice >= 0) {
            // The stored name is the caller's spelling, not the list's, since the match ignores
            // case.
            ImpressoraPadraoID_ = indice;
            ImpressoraPadrao_ = nome;
        }
        return indice;
    } catch (const std::exception& e) {
        LogErro("Erro ao setar impressora padrão: ", e);
        return -1;
    }
}

bool TImpressaoPadrao::AlterarImpressora(const std::string& nome,
                                         const std::function<void(Impressora&)>& Alteracao) {
    const std::lock_guard<std::mutex> trava(mutexLista_);
    const int indice = IndiceImpressora(nome);
    if (indice < 0) return false;
    // The callback runs while mutexLista_ is held; it must not call any method that takes this
    // lock, because std::mutex is not recursive and the call would deadlock.
    Alteracao(ListaImpressoras[static_cast<std::size_t>(indice)]);
    return true;
}

std::optional<Impressora> TImpressaoPadrao::ImpressoraOuPadrao(const std::string& nome) const {
    const std::lock_guard<std::mutex> trava(mutexLista_);
    int indice = IndiceImpressora(nome);
    // When there is no match, the default printer is used. The range check also covers a default
    // index of -1, which answers nullopt.
    if (indice < 0) indice = ImpressoraPadraoID_;
    if (indice < 0 || indice >= static_cast<int>(ListaImpressoras.size())) return std::nullopt;
    // The entry is copied, so the caller can use it after the lock is released, even while the
    // list is being rebuilt.
    return ListaImpressoras[static_cast<std::size_t>(indice)];
}

std::vector<Impressora> TImpressaoPadrao::Impressoras() const {
    const std::lock_guard<std::mutex> trava(mutexLista_);
    return ListaImpressoras;
}

int TImpressaoPadrao::ImpressorasCount() const {
    const std::lock_guard<std::mutex> trava(mutexLista_);
    return static_cast<int>(ListaImpressoras.size());
}

int TImpressaoPadrao::ImpressoraPadraoID() const {
    const std::lock_guard<std::mutex> trava(mutexLista_);
    return ImpressoraPadraoID_;
}

std::string TImpressaoPadrao::ImpressoraPadrao() const {
    const std::lock_guard<std::mutex> trava(mutexLista_);
    return ImpressoraPadrao_;
}

void TImpressaoPadrao::DefinirImpressoraPadrao(const std::string& nome) {
    const std::lock_guard<std::mutex> trava(mutexLista_);
    // Only the name changes; ImpressoraPadraoID_ keeps its value, so the name and the index can
    // disagree until SetImpressoraPadrao runs.
    ImpressoraPadrao_ = nome;
}

std::string TImpressaoPadrao::PathPDF() const {
    const std::lock_guard<std::mutex> trava(mutexLista_);
    return PathPDF_;
}

std::string TImpressaoPadrao::PathImp() const {
    const std::lock_guard<std::mutex> trava(mutexLista_);
    return PathImp_;
}

void TImpressaoPadrao::DefinirPathPDF(const std::string& pasta) {
    const std::lock_guard<std::mutex> trava(mutexLista_);
    // The folder is stored normalised through Pasta, so an empty argument stays empty.
    PathPDF_ = Pasta(pasta);
}

void TImpressaoPadrao::DefinirPathImp(const std::string& pasta) {
    const std::lock_guard<std::mutex> trava(mutexLista_);
    PathImp_ = Pasta(pasta);
}

std::string TImpressaoPadrao::ImpressoraPDF() const {
    const std::lock_guard<std::mutex> trava(mutexLista_);
    return ImpressoraPDF_;
}

void TImpressaoPadrao::DefinirImpressoraPDF(const std::string& nome) {
    const std::lock_guard<std::mutex> trava(mutexLista_);
    ImpressoraPDF_ = nome;
}

}  // namespace vorn
