// QuadroCatraca, the frame of the HRY turnstile's messages on its TCP link, and the reassembly of
// frames out of the bytes as TCP delivers them (a read may hold part of a frame or several frames).
//
// Frame: 0x02, payload length (low byte, high byte), the payload (one Windows-1252 byte per
// character of the message), the checksum (XOR of the two length bytes and of every payload byte),
// 0x03. Pure functions, a single-threaded reassembler and the tally of dropped bytes; nothing here
// raises except MontarQuadroCatraca for a message longer than a frame can carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

inline constexpr char kInicioQuadro = '\x02';
inline constexpr char kFimQuadro = '\x03';
// The longest payload a frame of the turnstile carries here: its messages are a few dozen bytes, so
// a longer length is taken as a damaged frame rather than awaited.
inline constexpr std::size_t kMaximoCargaQuadro = 4096;

// The frame of a message text (UTF-8 in memory; sent as Windows-1252, a character it cannot hold
// as "?"). Raises std::length_error above 65535 characters.
std::string MontarQuadroCatraca(std::string_view Texto);

// The checksum of a frame's length bytes and payload.
std::uint8_t ChecksumQuadro(std::uint8_t Baixo, std::uint8_t Alto, std::string_view Carga);

// One piece the reassembler took out of the byte stream: a frame whose length, terminator and
// checksum agree (Valido, with its payload converted to UTF-8), or bytes it had to drop (Motivo says
// why, Bytes holds them as received).
struct TQuadroRecebido {
    bool Valido = false;
    std::string Carga;  // UTF-8
    std::string Motivo;
    std::string Bytes;
};

// Dropped bytes in a row that were dropped for the same reason come out as one piece. A frame start
// whose announced length has not arrived yet is waited for, unless a complete valid frame already
// follows it: then the start was a stray byte and the bytes before that frame are dropped. A
// payload holding 0x02 is no frame either (the turnstile's messages are text): its start is dropped.
class TMontadorQuadros {
  public:
    // Adds received bytes; gives what became complete, in stream order.
    std::vector<TQuadroRecebido> Acrescentar(std::string_view Bytes);
    // The partial frame still waiting, as a dropped piece ("quadro incompleto"), and a clean start
    // (the link ended). Nothing when no byte is waiting.
    std::optional<TQuadroRecebido> Encerrar();
    // Drops a partial frame (a new connection starts clean).
    void Limpar() { pendente_.clear(); }
    std::size_t Pendentes() const { return pendente_.size(); }

  private:
    std::string pendente_;
};

// The bytes dropped during one burst of bad data, so that a flood of stray bytes is logged as one
// line with its count rather than a line per piece. Not thread-safe.
class TDescarteQuadros {
  public:
    // At most this many of a burst's first bytes are shown in its line.
    static constexpr std::size_t kBytesAmostra = 64;

    void Acrescentar(const TQuadroRecebido& Descartado);
    std::uint64_t Bytes() const { return bytes_; }
    // Ends the burst: its log line, "Dados da catraca descartados (<reasons>): <first bytes in hex>
    // [...] (<count> bytes)", or "" when nothing was dropped since the last one.
    std::string Encerrar();

  private:
    std::uint64_t bytes_ = 0;
    std::string amostra_;
    std::vector<std::string> motivos_;  // each once, in order of appearance
};

// Bytes as two-digit upper-case hex separated by blanks ("02 03 00"), for logs and tests.
std::string HexQuadro(std::string_view Bytes);

}  // namespace vorn
