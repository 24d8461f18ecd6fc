// ArquivoFilaImpressao: one queued print job as a file ("<identificador>.imp" in the print folder),
// so that a restart can queue it again. Windows-1252 text, every line ended by CR LF and one more
// CR LF after the last line:
//
//   IMPRESSÃO VORNSERVER05
//   [DATAHORA]        dd/mm/yyyy hh:mm:ss
//   [ID_IMPRESSORA]   decimal
//   [FONTE_NOME] [FONTE_TAMANHO] [FONTE_ESTILO]   only with a font; the style is "fsBold;",
//                     "fsItalic;", "fsUnderline;", "fsStrikeOut;" run together (empty line: none)
//   [COLUNAS] [COPIAS]                            only when above 0
//   [ORIENTACAO] [TITULO]                         only when not empty
//   [PATH] [ARQUIVO]  always (possibly empty lines)
//   [TEXTO]           followed by the text lines up to the end
//
// Each tag is a line of its own and its value the next line.
// Thread-safety: pure functions. Errors: LerArquivoFilaImpressao raises std::invalid_argument for
// a number that does not read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "printing/unPadraoImpressao.h"

namespace vorn {

inline constexpr std::string_view kCabecalhoArquivoFila = "IMPRESSÃO VORNSERVER05";

// The file's bytes.
std::string MontarArquivoFilaImpressao(const Impressao& pImpressao);

// The job of a file: printer, font, columns (-1 when absent), copies (-1), orientation, title,
// path, file name and text; nullopt when the first line is not the header. The date-time, the
// identifier and the active mark are left to the caller.
std::optional<Impressao> LerArquivoFilaImpressao(std::string_view Bytes);

}  // namespace vorn
