// Access key of an NF-e / NFC-e: the 44 characters that identify the document
// (state, year and month, issuer, model, series, number, emission type,
// numeric code and check digit), and the numeric code cNF that goes into it.
#pragma once

#include <string>
#include <string_view>

namespace vorn {

// A text read as an integer: an optional sign and decimal digits, nothing
// else. Throws std::invalid_argument("'<text>' is not a valid integer value").
int TextoParaInteiro(std::string_view Texto);

// IBGE code of a state from its two-letter abbreviation ("SP" -> 35, "CE" ->
// 23). Upper or lower case. Throws std::invalid_argument for anything else.
int CodigoUFIBGE(std::string_view UF);

// The eight-digit numeric code (cNF) of a document: the digits of the
// issuer's CNPJ scrambled (CifrarNumerico) with the key made of the document
// number, "9" and the number written backwards; the first eight characters
// of the result, read as an integer. Throws std::invalid_argument with the
// conversion message ("'...' is not a valid integer value") when they do not
// form a number, e.g. for an empty CNPJ.
int CodigoNumericoNFe(std::string_view EmitCNPJ, int NumeroNota);

// Modulo-11 check digit of the first 43 characters of a key: weights 2 to 9
// from the right, repeating; 11 minus the remainder, 0 when the remainder is
// 0 or 1. Letters (alphanumeric CNPJ) count as their character code minus
// 48. Throws std::invalid_argument for a text that is not 43 characters of
// digits and upper-case letters.
int DigitoChaveAcesso(std::string_view Chave43);

// The parts of a key.
struct ComposicaoChave {
    int cUF = 0;             // IBGE state code, 2 digits
    int Ano = 0;             // year of emission (four digits; the key keeps two)
    int Mes = 0;             // month of emission
    std::string CNPJ;        // issuer, 14 characters
    int Modelo = 65;         // 55 or 65
    int Serie = 0;           // 0 to 999
    int Numero = 0;          // 1 to 999999999
    int TipoEmissao = 1;     // tpEmis
    int CodigoNumerico = 0;  // cNF, 0 to 99999999
};

// The 44-character key, check digit included. Throws std::invalid_argument
// naming the part that does not fit its width.
std::string MontarChaveAcesso(const ComposicaoChave& Partes);

}  // namespace vorn
