// Rules of the fiscal layouts that every document text and code must meet before it is written:
// texts fitted to the schema's character set and lengths, bar codes checked as GTIN, CPF and CNPJ
// checked by their check digits, the states of the federation, and the texts the test environment
// requires.
//
// Pure functions over their arguments: no state, safe from any thread, nothing here throws.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorn {

// Text of the first item's description in the NFC-e test environment (tpAmb 2).
inline constexpr const char* kTextoHomologacaoItem =
    "NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";
// Text of the recipient's name in the NF-e / NFC-e test environment (tpAmb 2).
inline constexpr const char* kTextoHomologacaoDestinatario =
    "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";

// Characters (code points) of a UTF-8 text; an invalid byte counts as one.
std::size_t CaracteresUTF8(std::string_view Texto);

// A text fitted to the layouts' string type: control characters become blanks, invalid UTF-8 is
// dropped, characters outside U+0020..U+00FF are transliterated where a plain form exists
// (dashes, quotes, ellipsis, euro sign, letters of Latin Extended-A) and dropped otherwise;
// with `SemAcentos` the accented letters of Latin-1 lose their accents; blanks at both ends are
// removed and the text is cut to `Maximo` characters (0: no limit), without a blank at the end.
std::string AjustarTextoLeiaute(std::string_view Texto, std::size_t Maximo, bool SemAcentos);

// True for a GTIN-8, -12, -13 or -14: digits only, one of those lengths, not all zeros, and the
// GS1 check digit (weights 3 and 1 from the right) right.
bool GTINValido(std::string_view Codigo);

// True for eleven digits with both CPF check digits right, not all the same digit.
bool CPFValido(std::string_view Digitos);
// True for fourteen digits (the form both schema packages accept) with both CNPJ check digits
// right, not all the same digit.
bool CNPJNumericoValido(std::string_view Digitos);

// True for the abbreviation (upper case) of one of the 27 states of the federation.
bool UFValida(std::string_view UF);
// A state abbreviation as the layout writes it: blanks at both ends removed, upper case.
std::string SiglaUF(std::string_view UF);

}  // namespace vorn
