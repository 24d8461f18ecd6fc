#pragma once

// Warnings of the database layer that no call answers: a checkpoint of a file's write-ahead journal
// that fails after the commit it follows has succeeded, so that the journal grows until it is
// checkpointed again. The process sets the sink once (the service: its day log); with none set
// the line goes to standard error.
//
// A checkpoint that keeps failing is warned of at most once a minute per database file, naming the
// file and the error.
//
// Threads: every function is thread-safe (the sink and the times of the last warnings are under
// one lock; the sink runs outside it). Errors: a sink that throws is ignored.

#include <chrono>
#include <functional>
#include <string>

namespace vorn::db {

using AvisoBanco = std::function<void(const std::string& linha)>;

// The sink of the warnings (empty: standard error).
void DefinirAvisos(AvisoBanco sink);

namespace detail {

// A checkpoint of `arquivo`'s journal failed with `erro`: warned of unless one was for the same file
// less than `intervalo` ago. True when the line was written.
bool AvisarCheckpoint(const std::string& arquivo, const std::string& erro,
                      std::chrono::steady_clock::duration intervalo = std::chrono::minutes(1));

}  // namespace detail

}  // namespace vorn::db
