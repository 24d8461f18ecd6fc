// QuadroCatraca, the frame of the HRY turnstile's messages on its TCP link, and the reassembly of
// frames out of the bytes as TCP delivers them (a read may hold part of a frame or several frames).
//
// Frame: 0x02, payload length (low byte, high byte), the payload (one Windows-1252 byte per
// character of the message), the checksum (XOR of the two length bytes and of every payload byte),
// 0x03. Pure functions and a single-threaded reassembler; nothing here raises except
// MontarQuadroCatraca for a message longer than a frame can carry.
#pragma once

#include <cstddef>
#include <cstdint>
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

class TMontadorQuadros {
  public:
    // Adds received bytes; gives what became complete, in stream order.
    std::vector<TQuadroRecebido> Acrescentar(std::string_view Bytes);
    // Drops a partial frame (a new connection starts clean).
    void Limpar() { pendente_.clear(); }
    std::size_t Pendentes() const { return pendente_.size(); }

  private:
    std::string pendente_;
};

// Bytes as two-digit upper-case hex separated by blanks ("02 03 00"), for logs and tests.
std::string HexQuadro(std::string_view Bytes);

}  // namespace vorn
