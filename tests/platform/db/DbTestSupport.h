/*
 * Helpers shared by the database tests. TempDir is a folder created by mkdtemp and removed with
 * its contents when the object goes away. There are readers for files and fixtures, SQLite params
 * that point a database name at such a folder, and options that create a missing file.
 * ScopedTimeZone sets TZ for one scope. Copying TempDir or ScopedTimeZone is deleted, so only one
 * object removes the folder or restores the zone.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/db/Conexao.h"

namespace vorn::db::test {

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vorn-db-XXXXXX").string();
        // mkdtemp rewrites the trailing XXXXXX in place, so the buffer then names the folder it
        // created.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        // The error_code overload keeps the destructor from throwing, even when the folder is
        // already gone.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

  private:
    std::filesystem::path path_;
};

// Seconds from a to b (both local date-times of the same zone).
inline long long secondsBetween(TDateTime a, TDateTime b) {
    // duration_cast truncates toward zero, so 1.9 s gives 1, and the result is negative when b
    // comes before a.
    return std::chrono::duration_cast<std::chrono::seconds>(b - a).count();
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline std::string fixture(const std::string& name) {
    // VORN_FIXTURES is a macro naming the fixture folder, and name is taken relative to it.
    return readFile(std::filesystem::path(VORN_FIXTURES) / name);
}

inline ConnectionParams sqliteParams(const TempDir& dir, const std::string& database, DriverId driver) {
    ConnectionParams p;
    p.database = database;
    p.server = dir.str();
    p.driver = driver;
    return p;
}

inline ConnectionOptions creating() {
    ConnectionOptions options;
    options.createIfMissing = true;
    return options;
}

// Sets TZ for the scope of a test and puts the previous zone back afterwards.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* zone) {
        // The old TZ is kept so the destructor can put it back, or unset TZ when there was none.
        // tzset makes the C library read the new value.
        if (const char* old = std::getenv("TZ")) previous_ = old, hadPrevious_ = true;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (hadPrevious_)
            ::setenv("TZ", previous_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  private:
    std::string previous_;
    bool hadPrevious_ = false;
};

}  // namespace vorn::db::test
