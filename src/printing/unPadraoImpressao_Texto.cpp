// TImpressaoPadrao: text printing (PDF files, printers of the list, raw jobs).
#include <exception>
#include <stdexcept>

#include "core/unArquivos.h"
#include "core/unConfig.h"
#include "core/unFronteira.h"
#include "core/unWindowsUtils.h"
#include "platform/print/Printers.h"
#include "platform/sys/Encoding.h"
#include "printing/unPadraoImpressao.h"

namespace vorn {

namespace {

constexpr std::size_t kMaxLinhas = 9999;

// Clears the printer mark at the end of its scope.
class TMarcaImpressora {
  public:
    // Clears PrinterUsage on every exit from ImprimirTextoCanvas, exceptions included.
    explicit TMarcaImpressora(std::atomic<bool>& marca) : marca_(marca) {}
    ~TMarcaImpressora() { marca_.store(false); }
    TMarcaImpressora(const TMarcaImpressora&) = delete;
    TMarcaImpressora& operator=(const TMarcaImpressora&) = delete;

  private:
    std::atomic<bool>& marca_;
};

// Byte offset of the `n`-th character of a UTF-8 text (its size when shorter).
std::size_t PosicaoCaractere(const std::string& texto, std::size_t n) {
    // Counts characters by skipping UTF-8 continuation bytes (10xxxxxx). For "ãb" (C3 A3 62) with
    // n 1 it returns 2; n 0 returns 0.
    std::size_t i = 0;
    for (std::size_t contados = 0; i < texto.size() && contados < n; ++contados) {
        ++i;
        while (i < texto.size() && (static_cast<unsigned char>(texto[i]) & 0xC0) == 0x80) ++i;
    }
    return i;
}

print::Font FonteImpressao(const TFonte& f) {
    print::Font fonte;
    fonte.family = f.Nome;
    fonte.sizePt = f.Tamanho;
    fonte.bold = f.Negrito;
    fonte.italic = f.Italico;
    fonte.underline = f.Sublinhado;
    fonte.strikeOut = f.Riscado;
    return fonte;
}

std::string TituloPadrao() {
    return LerConfig()->Config.Appname + " - Impressão";
}

// The lines as they print: at most kMaxLinhas, each cut at `colunas` characters when above 0
// (the rest of a cut line prints as the next line).
std::vector<std::string> LinhasImpressas(const std::vector<std::string>& texto, int colunas) {
    std::vector<std::string> linhas;
    // With colunas 3, "abcdefg" gives "abc", "def", "g". With colunas 0 or below the whole line is
    // kept, and an empty line stays one empty line. Output stops at kMaxLinhas, even in the middle
    // of a cut line.
    for (std::size_t i = 0; i < texto.size() && linhas.size() < kMaxLinhas; ++i) {
        std::string resto = texto[i];
        for (;;) {
            const std::size_t corte =
                colunas > 0 ? PosicaoCaractere(resto, static_cast<std::size_t>(colunas)) : resto.size();
            if (corte >= resto.size()) {
                linhas.push_back(std::move(resto));
                break;
            }
            linhas.push_back(resto.substr(0, corte));
            if (linhas.size() == kMaxLinhas) break;
            resto.erase(0, corte);
        }
    }
    return linhas;
}

}  // namespace

std::string TImpressaoPadrao::ImprimirTextoCanvas(int id_impressora, const std::string& pathPdf,
                                                  const Impressao& config, std::vector<std::string> texto,
                                                  const std::string& arquivoPdf) {
    // A second caller fails at once rather than waiting as AdquirirFila does.
    bool livre = false;
    if (!PrinterUsage.compare_exchange_strong(livre, true)) throw std::runtime_error("Impressora em uso.");
    const TMarcaImpressora marca(PrinterUsage);

    // Id -1 resolves to the default printer's entry and ids below -1 to the PDF printer's entry.
    // An index past the list throws. A negative index leaves no entry, so the built-in settings
    // apply.
    const bool saidaPdf = id_impressora < -1;
    std::optional<Impressora> entrada;
    std::string pastaPdf;
    {
        const std::lock_guard<std::mutex> trava(mutexLista_);
        int indice = id_impressora;
        if (id_impressora == -1) {
            indice = IndiceImpressora(ImpressoraPadrao_);
        } else if (saidaPdf) {
            indice = IndiceImpressora(ImpressoraPDF_);
        }
        if (indice >= static_cast<int>(ListaImpressoras.size()))
            throw std::runtime_error("Impressora não encontrada.");
        // The entry and folder are copied under mutexLista_, so printing runs without that lock.
        if (indice >= 0) entrada = ListaImpressoras[static_cast<std::size_t>(indice)];
        pastaPdf = pathPdf.empty() ? PathPDF_ : pathPdf;
    }

    // Settings are layered: built-in defaults first, then the printer entry, then the job. The
    // job's copias count only above 0 and its colunas only from 0 up. Orientation matches
    // "paisagem" in any letter case.
    print::TextDocument documento;
    documento.font = print::Font{"Courier New", 8, true};
    int copias = 1;
    std::string titulo = TituloPadrao();
    int colunas = -1;
    int rodape = 0;
    if (entrada) {
        if (entrada->fonte) documento.font = FonteImpressao(*entrada->fonte);
        if (entrada->colunas >= 0) colunas = entrada->colunas;
        if (entrada->espacamento_rodape > 0) rodape = entrada->espacamento_rodape;
    }
    if (config.fonte) documento.font = FonteImpressao(*config.fonte);
    if (config.colunas >= 0) colunas = config.colunas;
    if (config.copias > 0) copias = config.copias;
    if (!config.titulo.empty()) titulo = config.titulo;
    const std::string orientacao = sys::ToLowerUtf8(config.orientacao);
    if (orientacao == "paisagem") documento.orientation = print::Orientation::Landscape;

    documento.lines = LinhasImpressas(texto, colunas);
    // One feed line is always added, so a printer without espacamento_rodape still feeds one line.
    documento.feedLines = rodape + 1;

    if (saidaPdf) {
        if (!NomeArquivoSeguro(arquivoPdf)) {
            throw std::runtime_error("Nome de arquivo PDF inválido: '" + arquivoPdf + "'");
        }
        std::string pasta = NormalizarSeparadores(pastaPdf);
        if (!pasta.empty() && pasta.back() != '/') pasta.push_back('/');
        if (!pasta.empty() && !CriarDiretorio(pasta)) {
            throw std::runtime_error("Não foi possível criar a pasta " + pasta);
        }
        print::WritePdfFile(documento, pasta + arquivoPdf);
    } else {
        // Without an entry the system default printer is used; if there is none, this throws.
        const std::string impressora = entrada ? entrada->nome : impressoras_->DefaultPrinter();
        if (impressora.empty()) throw std::runtime_error("Nenhuma impressora padrão no sistema.");
        impressoras_->PrintText(impressora, titulo, documento, copias);
    }
    return kImpressaoFinalizada;
}

std::string TImpressaoPadrao::ImprimirTexto(int id_impressora, std::vector<std::string> pTexto) {
    return ImprimirTexto(id_impressora, std::move(pTexto), DefaultImpressao);
}

std::string TImpressaoPadrao::ImprimirTexto(int id_impressora, std::vector<std::string> pTexto,
                                            const Impressao& ConfigImpressao) {
    return ResponderOuErro("Erro ao imprimir texto: ", [&] {
        // Any negative id, -99 included, is replaced by ImpressoraPadraoID() before
        // ImprimirTextoCanvas sees it.
        const int id = id_impressora < 0 ? ImpressoraPadraoID() : id_impressora;
        return ImprimirTextoCanvas(id, "", ConfigImpressao, std::move(pTexto), "");
    });
}

std::string TImpressaoPadrao::ImprimirTexto_PDF(const std::string& path, const std::string& arquivo,
                                                std::vector<std::string> pTexto) {
    return ImprimirTexto_PDF(path, arquivo, std::move(pTexto), DefaultImpressao);
}

std::string TImpressaoPadrao::ImprimirTexto_PDF(const std::string& path, const std::string& arquivo,
                                                std::vector<std::string> pTexto,
                                                const Impressao& ConfigImpressao) {
    return ResponderOuErro("Erro ao gravar PDF: ", [&] {
        // A PDF printer must be configured, because the -99 id makes ImprimirTextoCanvas look up
        // that printer's entry for its settings.
        if (ImpressoraPDF().empty()) throw std::runtime_error("Impressora PDF não especificada!");
        return ImprimirTextoCanvas(-99, path, ConfigImpressao, std::move(pTexto), arquivo);
    });
}

std::string TImpressaoPadrao::ImprimirTexto_WinSpool(int id_impressora,
                                                     const std::vector<std::string>& pTexto) {
    // Needs an explicit list index, with no default fallback. The lines are joined with CRLF,
    // converted from UTF-8 to CP1252 and sent raw, so fonts, columns, copies and the line limit do
    // not apply.
    return ResponderOuErro("Erro ao imprimir texto via Winspool: ", [&] {
        std::string impressora;
        {
            const std::lock_guard<std::mutex> trava(mutexLista_);
            if (id_impressora < 0 || id_impressora >= static_cast<int>(ListaImpressoras.size())) {
                throw std::runtime_error("Impressora não encontrada.");
            }
            impressora = ListaImpressoras[static_cast<std::size_t>(id_impressora)].nome;
        }
        std::string dados;
        for (const std::string& linha : pTexto) dados += linha + "\r\n";
        try {
            impressoras_->PrintRaw(impressora, TituloPadrao(), sys::Utf8ToCp1252(dados));
        } catch (const print::PrinterNotFound&) {
            throw std::runtime_error("Impressora não encontrada.");
        }
        return std::string(kImpressaoFinalizada);
    });
}

}  // namespace vorn
