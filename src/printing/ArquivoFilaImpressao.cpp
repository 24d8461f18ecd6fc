/*
 * Writes one print job as the tagged line format described in the header and reads it back.
 * MontarArquivoFilaImpressao appends each tag and then its value as a line ended by CR LF, adds
 * the closing CR LF and converts the whole text to Windows-1252 at the end.
 * LerArquivoFilaImpressao converts back, splits the text with Linhas and walks the lines with one
 * cursor that moves two lines for each tag it finds. Tags are tested in the writer's order and the
 * cursor never goes back, so a tag met out of that order is not read and the text after it may be
 * lost.
 */
#include "printing/ArquivoFilaImpressao.h"

#include <charconv>
#include <stdexcept>
#include <vector>

#include "core/FormatosBR.h"
#include "platform/sys/Encoding.h"

namespace vorn {

namespace {

constexpr const char* kFimLinha = "\r\n";

// Leading blanks are skipped and from_chars must use up every remaining character, so "  7" gives
// 7 and "-1" gives -1, while "7 ", "7a", an empty text or a value too large for int throws, naming
// the tag.
int LerInteiro(const std::string& texto, const char* tag) {
    int valor = 0;
    const char* inicio = texto.data();
    const char* fim = texto.data() + texto.size();
    while (inicio < fim && *inicio == ' ') ++inicio;
    const auto [resto, erro] = std::from_chars(inicio, fim, valor);
    if (erro != std::errc() || resto != fim || inicio == fim) {
        throw std::invalid_argument(std::string("valor inválido em ") + tag + ": '" + texto + "'");
    }
    return valor;
}

// The file's lines, as a text list reads them: CR LF, LF or CR end a line; an end of line at the
// very end opens no further line.
std::vector<std::string> Linhas(const std::string& texto) {
    std::vector<std::string> linhas;
    std::string atual;
    for (std::size_t i = 0; i < texto.size(); ++i) {
        const char c = texto[i];
        if (c == '\r' || c == '\n') {
            linhas.push_back(std::move(atual));
            atual.clear();
            // CR followed by LF is one end of line, so "a\r\nb" gives {"a", "b"} and not {"a", "",
            // "b"}.
            if (c == '\r' && i + 1 < texto.size() && texto[i + 1] == '\n') ++i;
        } else {
            atual.push_back(c);
        }
    }
    if (!atual.empty()) linhas.push_back(std::move(atual));
    return linhas;
}

}  // namespace

std::string MontarArquivoFilaImpressao(const Impressao& pImpressao) {
    std::string texto;
    // Every line, the header included, ends in CR LF; `par` always writes two lines, even for an
    // empty value.
    const auto linha = [&texto](const std::string& l) { texto += l + kFimLinha; };
    const auto par = [&linha](const char* tag, const std::string& valor) {
        linha(tag);
        linha(valor);
    };
    linha(std::string(kCabecalhoArquivoFila));
    par("[DATAHORA]", FormatarDataHoraBR(pImpressao.datahora));
    par("[ID_IMPRESSORA]", std::to_string(pImpressao.id_impressora));
    if (pImpressao.fonte) {
        const TFonte& f = *pImpressao.fonte;
        par("[FONTE_NOME]", f.Nome);
        par("[FONTE_TAMANHO]", std::to_string(f.Tamanho));
        // The flags are run together in a fixed order with no separator: bold with underline gives
        // "fsBold;fsUnderline;", and no flag gives an empty value line.
        std::string estilo;
        if (f.Negrito) estilo += "fsBold;";
        if (f.Italico) estilo += "fsItalic;";
        if (f.Sublinhado) estilo += "fsUnderline;";
        if (f.Riscado) estilo += "fsStrikeOut;";
        par("[FONTE_ESTILO]", estilo);
    }
    if (pImpressao.colunas > 0) par("[COLUNAS]", std::to_string(pImpressao.colunas));
    if (pImpressao.copias > 0) par("[COPIAS]", std::to_string(pImpressao.copias));
    if (!pImpressao.orientacao.empty()) par("[ORIENTACAO]", pImpressao.orientacao);
    if (!pImpressao.titulo.empty()) par("[TITULO]", pImpressao.titulo);
    par("[PATH]", pImpressao.path);
    par("[ARQUIVO]", pImpressao.arquivo);
    linha("[TEXTO]");
    for (const std::string& l : pImpressao.texto) linha(l);
    // The extra CR LF that the reader drops again, so that an empty last line of text survives the
    // round trip.
    texto += kFimLinha;
    return sys::Utf8ToCp1252(texto);
}

std::optional<Impressao> LerArquivoFilaImpressao(std::string_view Bytes) {
    std::vector<std::string> linhas = Linhas(sys::Cp1252ToUtf8(Bytes));
    // An empty input or any first line other than the header is not a job.
    if (linhas.empty() || linhas[0] != kCabecalhoArquivoFila) return std::nullopt;
    // The extra end of line after the last line of the text.
    if (linhas.size() > 1 && linhas.back().empty()) linhas.pop_back();

    Impressao job;
    // A file without the printer tag reads as printer 0.
    job.id_impressora = 0;
    std::size_t i = 1;
    // The value of `tag` when the next line is that tag.
    const auto valor = [&](const char* tag) -> std::optional<std::string> {
        if (i < linhas.size() && linhas[i] == tag) {
            // A tag on the very last line has no value line and reads as empty; `i` may then pass
            // the end, which every later check guards with `i < linhas.size()`.
            std::string v = i + 1 < linhas.size() ? linhas[i + 1] : std::string();
            i += 2;
            return v;
        }
        return std::nullopt;
    };
    // The font is created only when the first font tag is read, so a file without font tags leaves
    // `job.fonte` empty, as the writer found it.
    const auto fonte = [&job]() -> TFonte& {
        if (!job.fonte) job.fonte = TFonte{};
        return *job.fonte;
    };
    valor("[DATAHORA]");  // the job takes the time it is queued again
    // A number that does not read throws std::invalid_argument out of this function; no partial
    // job is returned.
    if (auto v = valor("[ID_IMPRESSORA]")) job.id_impressora = LerInteiro(*v, "[ID_IMPRESSORA]");
    if (auto v = valor("[FONTE_NOME]")) fonte().Nome = *v;
    if (auto v = valor("[FONTE_TAMANHO]")) fonte().Tamanho = LerInteiro(*v, "[FONTE_TAMANHO]");
    // Each flag is found by substring, so the order and the separators of the style names do not
    // matter.
    if (auto v = valor("[FONTE_ESTILO]")) {
        TFonte& f = fonte();
        f.Negrito = v->find("fsBold") != std::string::npos;
        f.Italico = v->find("fsItalic") != std::string::npos;
        f.Sublinhado = v->find("fsUnderline") != std::string::npos;
        f.Riscado = v->find("fsStrikeOut") != std::string::npos;
    }
    if (auto v = valor("[COLUNAS]")) job.colunas = LerInteiro(*v, "[COLUNAS]");
    if (auto v = valor("[COPIAS]")) job.copias = LerInteiro(*v, "[COPIAS]");
    if (auto v = valor("[ORIENTACAO]")) job.orientacao = *v;
    if (auto v = valor("[TITULO]")) job.titulo = *v;
    if (auto v = valor("[PATH]")) job.path = *v;
    if (auto v = valor("[ARQUIVO]")) job.arquivo = *v;
    // Every line after [TEXTO] is text, including lines that look like tags; without the tag the
    // text stays empty.
    if (i < linhas.size() && linhas[i] == "[TEXTO]") {
        job.texto.assign(linhas.begin() + static_cast<std::ptrdiff_t>(i) + 1, linhas.end());
    }
    return job;
}

}  // namespace vorn
