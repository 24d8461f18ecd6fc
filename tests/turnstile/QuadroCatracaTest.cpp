// The turnstile's frame: byte-exact frames of the service's messages, and the reassembly of frames
// merged or split by TCP with their length, terminator and checksum checked.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/sys/DataHora.h"
#include "turnstile/QuadroCatraca.h"
#include "turnstile/unFuncCatraca.h"

namespace vorn {
namespace {

// Tests the frames of the turnstile link. MontarQuadroCatraca wraps a text as byte 02, a two-byte
// length with the low byte first, the payload in Windows-1252, an XOR checksum of the length and
// payload bytes, and byte 03. The message builders produce the texts the service sends.
// TMontadorQuadros takes bytes in reads of any size, holds a partial frame as pending, and returns
// each frame either as valid, with its payload in UTF-8, or as dropped bytes with a reason.
// TDescarteQuadros gathers one burst's dropped pieces into a single log line.
TEST(QuadroCatraca, FramesAreByteExact) {
    struct Caso {
        std::string texto;
        std::string bytes;
    };
    const std::string trezentos(300, 'x');
    // Worked checksums: for "ABC" it is 03 ^ 00 ^ 41 ^ 42 ^ 43 = 43, and for the empty text it is
    // 00 ^ 00 = 00.
    const Caso casos[] = {
        {"ABC", "02 03 00 41 42 43 43 03"},
        {"", "02 00 00 00 03"},
        // One Windows-1252 byte per character: "é" is E9; checksum 01 ^ 00 ^ E9.
        {"é", "02 01 00 E9 E8 03"},
        {"€", "02 01 00 80 81 03"},
        // A character the code page lacks is sent as "?".
        {"\xe2\x9c\x93", "02 01 00 3F 3E 03"},
        {kMensagemConsultarRelogio, "02 08 00 39 35 2B 52 48 2B 30 30 1E 03"},
    };
    for (const auto& c : casos) EXPECT_EQ(HexQuadro(MontarQuadroCatraca(c.texto)), c.bytes) << c.texto;

    // The length travels low byte first: 300 = 0x012C; the x's cancel out pairwise in the checksum.
    const std::string longo = MontarQuadroCatraca(trezentos);
    ASSERT_EQ(longo.size(), 305u);
    EXPECT_EQ(HexQuadro(longo.substr(0, 3)), "02 2C 01");
    EXPECT_EQ(HexQuadro(longo.substr(303)), "2D 03");
    // 70000 bytes do not fit in two length bytes, so building the frame throws length_error.
    EXPECT_THROW(MontarQuadroCatraca(std::string(70000, 'a')), std::length_error);
}

TEST(QuadroCatraca, MessagesOfTheService) {
    struct Caso {
        std::string obtido;
        std::string esperado;
    };
    // 7 May 2024 09:08:05 is written as 07/05/24 09:08:05, with a two-digit year and every field
    // padded.
    const TDateTime momento = CodificarData(2024, 5, 7) + CodificarHora(9, 8, 5);
    const Caso casos[] = {
        {MensagemDisplayCatraca("Sorvanta"), "07+EC+00+MSG_LINHA1[Sorvanta"},
        // Cut to the first 16 characters (characters, not bytes).
        {MensagemDisplayCatraca("Bem-vindo à Lanchonete Demo"), "07+EC+00+MSG_LINHA1[Bem-vindo à Lanc"},
        {MensagemAcertarRelogio(momento), "05+EH+00+07/05/24 09:08:05]00/00/00]00/00/00"},
        {MensagemLiberarCatraca(5), "15+REON+00+6]5]ACESSO LIBERADO]"},
        {MensagemLiberarCatraca(12), "15+REON+00+6]12]ACESSO LIBERADO]"},
        {kMensagemNegarCatraca, "35+REON+00+30]5]ACESSO NEGADO]"},
    };
    for (const auto& c : casos) EXPECT_EQ(c.obtido, c.esperado);
}

// Keeps the payloads of valid frames only, in order.
std::vector<std::string> Validos(const std::vector<TQuadroRecebido>& quadros) {
    std::vector<std::string> cargas;
    for (const auto& q : quadros) {
        if (q.Valido) cargas.push_back(q.Carga);
    }
    return cargas;
}

TEST(MontadorQuadros, MergedAndSplitFramesComeOutWhole) {
    TMontadorQuadros montador;
    const std::string a = MontarQuadroCatraca("01+REON+000+0]123]");
    const std::string b = MontarQuadroCatraca("95+RH+000+15/05/24 10:20:30]");
    // Two frames in one read.
    EXPECT_EQ(Validos(montador.Acrescentar(a + b)),
              (std::vector<std::string>{"01+REON+000+0]123]", "95+RH+000+15/05/24 10:20:30]"}));
    // Nothing stays buffered after two whole frames.
    EXPECT_EQ(montador.Pendentes(), 0u);
    // One frame byte by byte: nothing until its last byte.
    for (std::size_t i = 0; i + 1 < a.size(); ++i)
        EXPECT_TRUE(montador.Acrescentar(a.substr(i, 1)).empty()) << i;
    EXPECT_EQ(Validos(montador.Acrescentar(a.substr(a.size() - 1))),
              (std::vector<std::string>{"01+REON+000+0]123]"}));
    // The end of one frame and the start of the next in the same read.
    EXPECT_TRUE(Validos(montador.Acrescentar(a.substr(0, 7))).empty());
    // The rest of a completes a's frame, and b's first four bytes are kept as pending.
    EXPECT_EQ(Validos(montador.Acrescentar(a.substr(7) + b.substr(0, 4))).size(), 1u);
    EXPECT_EQ(Validos(montador.Acrescentar(b.substr(4))).size(), 1u);
    // A payload in Windows-1252 comes out as UTF-8.
    EXPECT_EQ(Validos(montador.Acrescentar(MontarQuadroCatraca("ação"))), (std::vector<std::string>{"ação"}));
}

// Each damaged input is followed by a good frame, which must still come out valid with nothing
// pending, so the assembler recovers from every kind of damage.
TEST(MontadorQuadros, DamagedFramesAreDroppedAndTheStreamResynchronises) {
    const std::string bom = MontarQuadroCatraca("01+REON+000+0]7]");
    std::string checksumErrado = MontarQuadroCatraca("01+REON+000+0]8]");
    // Flipping the low bit of the checksum byte, second from the end, leaves the length and the
    // terminator intact.
    checksumErrado[checksumErrado.size() - 2] ^= 0x01;
    std::string semFim = MontarQuadroCatraca("XY");
    // Replacing the last byte breaks only the terminator.
    semFim.back() = 'Z';
    struct Caso {
        const char* nome;
        std::string bytes;
        std::string motivo;
    };
    // A length of 0xFFFF is rejected at once as invalid and is not waited for.
    const Caso casos[] = {
        {"bad checksum", checksumErrado, "checksum inválido"},
        {"bytes before a frame", std::string("lixo"), "bytes fora de quadro"},
        {"no terminator", semFim, "fim de quadro ausente"},
        {"length beyond any message", std::string("\x02\xFF\xFF", 3), "comprimento inválido"},
        // Their length (0x0202) is more than arrives, but a whole frame follows: not waited for.
        {"stray frame starts", std::string("\x02\x02\x02", 3), "quadro interrompido"},
    };
    for (const auto& c : casos) {
        TMontadorQuadros montador;
        // The reason is read from the first result, so the damaged piece must come out before the
        // good frame.
        const auto quadros = montador.Acrescentar(c.bytes + bom);
        ASSERT_FALSE(quadros.empty()) << c.nome;
        EXPECT_FALSE(quadros.front().Valido) << c.nome;
        EXPECT_EQ(quadros.front().Motivo, c.motivo) << c.nome;
        EXPECT_EQ(Validos(quadros), (std::vector<std::string>{"01+REON+000+0]7]"})) << c.nome;
        EXPECT_EQ(montador.Pendentes(), 0u) << c.nome;
    }
    // A frame cut short waits for the rest; Limpar drops it (a new connection starts clean).
    TMontadorQuadros montador;
    // Five bytes of a frame are held back and not reported.
    EXPECT_TRUE(montador.Acrescentar(bom.substr(0, 5)).empty());
    // Limpar discards the held bytes, so the following whole frame is parsed from its own start.
    montador.Limpar();
    EXPECT_EQ(Validos(montador.Acrescentar(bom)).size(), 1u);
}

// Sums the sizes of the dropped pieces, to show that no byte is lost or counted twice.
std::uint64_t BytesDescartados(const std::vector<TQuadroRecebido>& quadros) {
    std::uint64_t total = 0;
    for (const auto& q : quadros) {
        if (!q.Valido) total += q.Bytes.size();
    }
    return total;
}

TEST(MontadorQuadros, AFloodOfStrayStartBytesIsDroppedInFewPiecesAndTheNextFrameComesOut) {
    const std::string pedido = "01+REON+000+0]7]";
    // 100000 start bytes come before one good frame. Each start byte followed by two more reads as
    // a length of 0x0202.
    const std::string fluxo = std::string(100000, kInicioQuadro) + MontarQuadroCatraca(pedido);
    // In one read, in reads of the link's buffer size and byte by byte.
    for (const std::size_t leitura : {fluxo.size(), std::size_t{4096}, std::size_t{1}}) {
        TMontadorQuadros montador;
        std::vector<TQuadroRecebido> quadros;
        for (std::size_t i = 0; i < fluxo.size(); i += leitura) {
            for (auto& q : montador.Acrescentar(std::string_view(fluxo).substr(i, leitura)))
                quadros.push_back(std::move(q));
        }
        EXPECT_EQ(Validos(quadros), std::vector<std::string>{pedido}) << leitura;
        // Every stray byte is reported as dropped exactly once, whatever the read size.
        EXPECT_EQ(BytesDescartados(quadros), 100000u) << leitura;
        EXPECT_EQ(montador.Pendentes(), 0u) << leitura;
        // Runs of bytes dropped for one reason are one piece, not one per byte.
        if (leitura == fluxo.size()) {
            EXPECT_LE(quadros.size(), 3u);
        }
    }
}

TEST(MontadorQuadros, AMixOfGarbageAndFramesLosesNoFrameAndCountsEveryDroppedByte) {
    std::string checksumErrado = MontarQuadroCatraca("01+REON+000+0]8]");
    checksumErrado[checksumErrado.size() - 2] ^= 0x01;
    const std::string fluxo = "lixo" + checksumErrado + MontarQuadroCatraca("A") +
                              std::string(3, kInicioQuadro) + MontarQuadroCatraca("B") +
                              std::string("\x02\xFF\xFF", 3) + MontarQuadroCatraca("C") + "fim";
    // Dropped bytes: the 4 of "lixo", the whole bad frame, the 3 stray starts, the 3 bytes with
    // the invalid length, and the 3 of "fim".
    const std::uint64_t lixo = 4 + checksumErrado.size() + 3 + 3 + 3;
    for (const std::size_t leitura : {fluxo.size(), std::size_t{7}, std::size_t{1}}) {
        TMontadorQuadros montador;
        std::vector<TQuadroRecebido> quadros;
        for (std::size_t i = 0; i < fluxo.size(); i += leitura) {
            for (auto& q : montador.Acrescentar(std::string_view(fluxo).substr(i, leitura)))
                quadros.push_back(std::move(q));
        }
        // With 7-byte and 1-byte reads the frames split across reads, yet the same three payloads
        // and the same dropped count result.
        EXPECT_EQ(Validos(quadros), (std::vector<std::string>{"A", "B", "C"})) << leitura;
        EXPECT_EQ(BytesDescartados(quadros), lixo) << leitura;
    }
}

TEST(MontadorQuadros, EncerrarGivesThePartialFrameAsDropped) {
    TMontadorQuadros montador;
    // With nothing buffered, Encerrar returns no piece.
    EXPECT_EQ(montador.Encerrar(), std::nullopt);
    EXPECT_TRUE(montador.Acrescentar(MontarQuadroCatraca("ABC").substr(0, 5)).empty());
    const auto resto = montador.Encerrar();
    ASSERT_TRUE(resto.has_value());
    EXPECT_FALSE(resto->Valido);
    EXPECT_EQ(resto->Motivo, "quadro incompleto");
    // The piece holds exactly the five bytes received: the start byte, the length 3 and two
    // payload bytes.
    EXPECT_EQ(HexQuadro(resto->Bytes), "02 03 00 41 42");
    EXPECT_EQ(montador.Pendentes(), 0u);
    // The first Encerrar emptied the buffer, so a second one finds nothing.
    EXPECT_EQ(montador.Encerrar(), std::nullopt);
}

// Builds a dropped piece from a reason and its bytes, to feed TDescarteQuadros.
TQuadroRecebido Pedaco(std::string motivo, std::string bytes) {
    TQuadroRecebido q;
    q.Motivo = std::move(motivo);
    q.Bytes = std::move(bytes);
    return q;
}

TEST(DescarteQuadros, OneLinePerBurstWithItsCount) {
    TDescarteQuadros descarte;
    EXPECT_EQ(descarte.Encerrar(), "");

    struct Caso {
        const char* nome;
        std::vector<TQuadroRecebido> pedacos;
        std::string linha;
    };
    // Each reason is listed once, in the order first seen. The hex sample stops at kBytesAmostra
    // bytes, followed by "..." when more were dropped, and the total count closes the line.
    const Caso casos[] = {
        {"one piece",
         {Pedaco("bytes fora de quadro", "lixo")},
         "Dados da catraca descartados (bytes fora de quadro): 6C 69 78 6F (4 bytes)"},
        {"reasons once each, in order",
         {Pedaco("bytes fora de quadro", "ab"), Pedaco("checksum inválido", "\x02"),
          Pedaco("bytes fora de quadro", "c")},
         "Dados da catraca descartados (bytes fora de quadro, checksum inválido): 61 62 02 63 (4 bytes)"},
        {"a flood: the first bytes and the count",
         std::vector<TQuadroRecebido>(100000, Pedaco("fim de quadro ausente", "\x02")),
         "Dados da catraca descartados (fim de quadro ausente): " +
             HexQuadro(std::string(TDescarteQuadros::kBytesAmostra, kInicioQuadro)) + " ... (100000 bytes)"},
        {"empty pieces count for nothing", {Pedaco("bytes fora de quadro", "")}, ""},
    };
    for (const auto& c : casos) {
        // Encerrar returns the line for the pieces added since the last call and starts a new
        // burst.
        for (const auto& p : c.pedacos) descarte.Acrescentar(p);
        EXPECT_EQ(descarte.Encerrar(), c.linha) << c.nome;
        // The next burst starts from nothing.
        EXPECT_EQ(descarte.Bytes(), 0u) << c.nome;
        EXPECT_EQ(descarte.Encerrar(), "") << c.nome;
    }
}

}  // namespace
}  // namespace vorn
