#include "printing/TicketsComanda.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "platform/sys/Encoding.h"

namespace vorn {

namespace {

// Also the item separator of 40-column kitchen tickets.
const std::string kAviso(40, '=');
const std::string kTracos40(40, '-');
const std::string kIgual29(29, '=');
const std::string kTracos29(29, '-');
constexpr const char* kAvisoItens = "        *NAO E DOCUMENTO FISCAL*";

// Widths are counted in UTF-16 units, so "Ã" counts as one column and a character outside the
// Basic Multilingual Plane as two.
std::size_t Tamanho(const std::string& texto) {
    return sys::Utf8ToUtf16(texto).size();
}

void Aviso(std::vector<std::string>& linhas) {
    linhas.push_back(kAviso);
    linhas.push_back("NAO E DOCUMENTO FISCAL;");
    linhas.push_back("NAO E VALIDO COMO RECIBO DE MERCADORIA;");
    linhas.push_back("NAO COMPROVA PAGAMENTO;");
    linhas.push_back(kAviso);
}

// "Cmd:12 Mesa:7" with a table, else "Cmd: 12".
std::string ComandaMesa(const TLinhaTicket& linha) {
    if (linha.MESA > 0) return "Cmd:" + linha.NUM_COMANDA + " " + "Mesa:" + std::to_string(linha.MESA);
    return "Cmd: " + linha.NUM_COMANDA;
}

// Three decimals right-aligned: 2 with width 7 gives "  2,000".
std::string Quantidade(double valor, std::size_t largura) {
    return AlinharDireita(FormatarDecimal(valor, 3), largura);
}

// A hyphen breaks the line and stays at the end of the first piece; blanks and tabs at the break
// are dropped.
bool Quebra(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'-';
}

bool Branco(char16_t c) {
    return c == u' ' || c == u'\t';
}

// Breaks one line; `saida` receives the pieces.
void QuebrarLinha(std::u16string linha, std::size_t colunas, std::vector<std::string>& saida) {
    // Each pass scans what is left from its start again and cuts one piece off.
    while (linha.size() > colunas) {
        // The break candidates outside quotes, by the index of the breaking character.
        std::size_t melhor = std::u16string::npos;    // last candidate that fits
        std::size_t primeiro = std::u16string::npos;  // first candidate of all
        char16_t aspas = 0;
        for (std::size_t i = 0; i < linha.size(); ++i) {
            const char16_t c = linha[i];
            if (aspas != 0) {
                if (c == aspas) aspas = 0;
                continue;
            }
            if (c == u'\'' || c == u'"') {
                aspas = c;
                continue;
            }
            // A break character at index 0 is never a candidate, so no piece starts the line empty
            // by breaking there.
            if (!Quebra(c) || i == 0) continue;
            // A dropped blank at index i leaves a piece of i characters, a kept hyphen one of i +
            // 1; with 10 columns "abcdefghij klm" breaks at the blank in index 10 and
            // "abcdefghi-jk" after the hyphen in index 9.
            const bool cabe = Branco(c) ? i <= colunas : i + 1 <= colunas;
            if (primeiro == std::u16string::npos) primeiro = i;
            if (cabe) melhor = i;
            // Later candidates lie further right and cannot fit either, so the scan stops.
            if (!cabe) break;
        }
        // With no candidate that fits, the first candidate is used, so a long first word still
        // leaves a piece longer than the count.
        const std::size_t corte = melhor != std::u16string::npos ? melhor : primeiro;
        // An unclosed quote hides every later candidate, so the rest of the line is also kept
        // whole.
        if (corte == std::u16string::npos) break;  // one unbreakable word: kept whole
        std::u16string inicio = linha.substr(0, corte + 1);
        std::u16string resto = linha.substr(corte + 1);
        while (!inicio.empty() && Branco(inicio.back())) inicio.pop_back();
        const auto naoBranco =
            std::find_if(resto.begin(), resto.end(), [](char16_t c) { return !Branco(c); });
        resto.erase(resto.begin(), naoBranco);
        // A piece that was only blanks, as in "  abc", is not written.
        if (!inicio.empty()) saida.push_back(sys::Utf16ToUtf8(inicio));
        linha = std::move(resto);
        if (linha.empty()) return;
    }
    // The remainder that fits, or that cannot be broken.
    saida.push_back(sys::Utf16ToUtf8(linha));
}

}  // namespace

std::string Copiar(const std::string& texto, std::size_t n) {
    const std::u16string u = sys::Utf8ToUtf16(texto);
    return u.size() <= n ? texto : sys::Utf16ToUtf8(u.substr(0, n));
}

std::string Preencher(const std::string& texto, std::size_t n) {
    const std::size_t tamanho = Tamanho(texto);
    return tamanho >= n ? texto : texto + std::string(n - tamanho, ' ');
}

// The five blanks pad short texts: "2,50" with n 6 gives "  2,50", but "1" with n 7 gives only "
// 1", and a text longer than n loses its left characters ("1234,56" with n 6 gives "234,56").
std::string AlinharDireita(const std::string& texto, std::size_t n) {
    const std::u16string u = sys::Utf8ToUtf16("     " + texto);
    return u.size() <= n ? sys::Utf16ToUtf8(u) : sys::Utf16ToUtf8(u.substr(u.size() - n));
}

std::string FormatarDecimal(double valor, int casas) {
    // NaN and infinities print as zero; `casas` is held to 0 to 15.
    if (!std::isfinite(valor)) valor = 0;
    casas = std::clamp(casas, 0, 15);
    // 15 significant digits, then rounding half away from zero on those digits.
    const std::string e = fmt::format("{:.14e}", std::fabs(valor));
    const std::string digitos = e.substr(0, 1) + e.substr(2, 14);
    const int expoente = std::stoi(e.substr(e.find('e') + 1));
    // For 2.345 with 2 decimals: exponent 0, so 3 digits stay ("234") and the fourth, '5', rounds
    // them up to "235", printed "2,35".
    const int manter = expoente + 1 + casas;  // digits that stay
    std::string unidades;                     // |valor| * 10^casas, rounded, in decimal
    // A negative count means the value is below half of the last kept place (0.0006 with 2
    // decimals), so the units stay empty and the result is zero; with a count of 0, 0.006 rounds
    // up to "1", giving "0,01".
    if (manter >= 0) {
        for (int i = 0; i < manter; ++i)
            unidades.push_back(i < 15 ? digitos[static_cast<std::size_t>(i)] : '0');
        if (manter < 15 && digitos[static_cast<std::size_t>(manter)] >= '5') {
            int i = static_cast<int>(unidades.size()) - 1;
            // Carries through nines: 9.995 with 2 decimals turns "999" into "000" and a leading
            // '1', giving "10,00".
            for (; i >= 0 && unidades[static_cast<std::size_t>(i)] == '9'; --i)
                unidades[static_cast<std::size_t>(i)] = '0';
            if (i >= 0) {
                ++unidades[static_cast<std::size_t>(i)];
            } else {
                unidades.insert(unidades.begin(), '1');
            }
        }
    }
    // Pads with zeros so at least one integer digit is left: "1" with 2 decimals becomes "001".
    if (unidades.size() < static_cast<std::size_t>(casas) + 1) {
        unidades.insert(0, static_cast<std::size_t>(casas) + 1 - unidades.size(), '0');
    }
    std::string texto = unidades.substr(0, unidades.size() - static_cast<std::size_t>(casas));
    if (casas > 0) texto += ',' + unidades.substr(unidades.size() - static_cast<std::size_t>(casas));
    const bool zero = unidades.find_first_not_of('0') == std::string::npos;
    // A value that rounds to zero prints without a sign: -0.001 with 2 decimals gives "0,00".
    return valor < 0 && !zero ? "-" + texto : texto;
}

std::vector<std::string> MontarTicketComanda(const std::vector<TLinhaTicket>& linhas) {
    std::vector<std::string> t;
    // `linhas` must not be empty; the header fields come from its first row only.
    const TLinhaTicket& primeira = linhas.front();
    Aviso(t);
    t.push_back(Preencher(Copiar(primeira.NOME_LOJA, 25), 25) + " " + Preencher(primeira.TELEFONE, 14));
    t.push_back(Preencher(ComandaMesa(primeira), 23) + " " + Preencher("Data: " + primeira.DATA, 16));
    t.push_back(Preencher("Vend: " + primeira.NOME_FUNC, 21) + "   " +
                Preencher("Hora: " + primeira.HORA_ITEM, 16));
    t.push_back(kTracos40);
    t.push_back(Preencher("Produtos", 17) + "   " + Preencher("Qtde", 7) + Preencher("Unit", 5) + "  " +
                Preencher("Total", 6));
    t.push_back(kTracos40);
    double total = 0;
    for (std::size_t i = 0; i < linhas.size(); ++i) {
        const TLinhaTicket& item = linhas[i];
        // A notice line goes before items 5, 10, 15 and so on (counting from 0).
        if (i > 0 && i % 5 == 0) t.push_back(kAvisoItens);
        t.push_back(Preencher(Copiar(item.DESCRICAO, 17), 17) + " " + Quantidade(item.VLR_QTDE, 7) + " " +
                    AlinharDireita(FormatarDecimal(item.VLR_PRECO, 2), 6) + " " +
                    AlinharDireita(FormatarDecimal(item.VLR_TOTAL, 2), 7));
        // The total adds the rows' VLR_TOTAL as given; it is not worked out from quantity and
        // price.
        total += item.VLR_TOTAL;
    }
    t.push_back(kTracos40);
    const std::string linhaTotal = "Total: " + FormatarDecimal(total, 2);
    const std::size_t tamanho = Tamanho(linhaTotal);
    t.push_back(tamanho >= 40 ? linhaTotal : std::string(40 - tamanho, ' ') + linhaTotal);
    Aviso(t);
    return t;
}

std::vector<std::string> CabecalhoCozinha(const TLinhaTicket& linha, int colunas) {
    // Any column count other than 29 gets the 40-column layout.
    if (colunas == 29) {
        std::string comanda = Preencher(ComandaMesa(linha), 29);
        if (linha.MESA <= 0) comanda += " ";
        return {Preencher(Copiar(linha.NOME_LOJA, 29), 29), Preencher(Copiar(linha.NOME_FUNC, 29), 29),
                Preencher("Data: " + linha.DATA + " " + linha.HORA_CMD, 29), comanda, kTracos29};
    }
    return {Preencher(Copiar(linha.NOME_LOJA, 25), 25) + " " + Preencher(Copiar(linha.NOME_FUNC, 14), 14),
            Preencher(ComandaMesa(linha), 23) + " " + Preencher("Data: " + linha.DATA, 16), kTracos40};
}

std::vector<std::string> ItemCozinha(const TLinhaTicket& linha, int colunas) {
    const std::size_t largura = colunas == 29 ? 29 : 40;
    std::vector<std::string> bloco;
    if (!linha.HORA_ITEM.empty()) bloco.push_back(Preencher("Hora: " + linha.HORA_ITEM, largura));
    if (colunas == 29) {
        // Code, description and observation are not cut at 29 columns; they are left whole for
        // QuebrarLinhas to wrap, while the 40-column line is cut to 25 characters.
        bloco.push_back(linha.COD_PROD + " - " + linha.DESCRICAO);
        bloco.push_back("Qtd: " + Preencher(Quantidade(linha.VLR_QTDE, 6), 6));
    } else {
        bloco.push_back(Preencher(Copiar(linha.COD_PROD + " " + linha.DESCRICAO, 25), 25) +
                        "    Qtd: " + Preencher(Quantidade(linha.VLR_QTDE, 6), 6));
    }
    if (!linha.OBS.empty()) bloco.push_back("Obs: " + linha.OBS);
    bloco.push_back(colunas == 29 ? kIgual29 : kAviso);
    return bloco;
}

std::vector<std::string> QuebrarLinhas(const std::vector<std::string>& linhas, int colunas) {
    std::vector<std::string> saida;
    for (const std::string& linha : linhas) {
        // A count of 0 or below leaves every line as it is.
        if (colunas <= 0) {
            saida.push_back(linha);
            continue;
        }
        QuebrarLinha(sys::Utf8ToUtf16(linha), static_cast<std::size_t>(colunas), saida);
    }
    return saida;
}

}  // namespace vorn
