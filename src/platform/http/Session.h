// Client sessions of the app server: who the client is (user and roles), its
// text data, its server-class instances, and the manager that opens, finds,
// expires and terminates sessions.
//
// Data the transport writes when it opens a session: "RemoteIP" (client
// address), "RemoteAppName" (the User-Agent header of the opening request) and
// "CommunicationProtocol" ("http"). Other keys belong to the server.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/ServerClass.h"

namespace vorn::http {

using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

struct SessionInfo {
    std::string id;
    std::uint64_t number = 0;
    std::string userName;
    std::vector<std::string> roles;
    std::chrono::system_clock::time_point created;
    std::chrono::system_clock::time_point lastAccess;
    std::map<std::string, std::string> data;
};

class Session {
  public:
    Session(std::string id, std::uint64_t number, std::chrono::steady_clock::time_point now);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::string& Id() const { return id_; }  // the session's name, sent as dssession
    std::uint64_t Number() const { return number_; }
    std::chrono::system_clock::time_point Created() const { return created_; }
    std::chrono::system_clock::time_point LastAccess() const;
    bool IsOpen() const;  // false once terminated or expired

    std::string UserName() const;
    std::vector<std::string> Roles() const;
    bool HasRole(std::string_view role) const;  // ignoring case
    bool HasAnyRole() const;
    void SetLogin(std::string user, std::vector<std::string> roles);

    std::optional<std::string> Data(std::string_view key) const;
    void SetData(const std::string& key, std::string value);
    bool RemoveData(std::string_view key);
    std::map<std::string, std::string> AllData() const;

    SessionInfo Info() const;

    // Runs a method on this session's instance of the class, creating the
    // instance on first use. Calls of one session run one at a time.
    MethodResult Invoke(const std::shared_ptr<const RegisteredClass>& serverClass, const MethodDef& method,
                        Call& call);

  private:
    friend class SessionManager;

    const std::string id_;
    const std::uint64_t number_;
    const std::chrono::system_clock::time_point created_;

    mutable std::mutex mutex_;  // everything below but the instances
    std::string user_;
    std::vector<std::string> roles_;
    std::map<std::string, std::string, std::less<>> data_;
    std::chrono::system_clock::time_point lastAccess_;
    std::chrono::steady_clock::time_point lastUse_;
    int inUse_ = 0;
    bool open_ = false;  // reachable by id (set by SessionManager::Open)

    std::mutex callMutex_;  // serialises calls; guards the instances
    struct Instance {
        std::shared_ptr<const RegisteredClass> serverClass;
        std::unique_ptr<ServerObject> object;
    };
    std::map<std::string, Instance> instances_;  // by lower-case class name
};

class SessionManager {
  public:
    // timeout 0: sessions never expire.
    SessionManager(std::chrono::milliseconds timeout, std::size_t maxSessions, SteadyNow now = {});

    // A new session with a fresh random id, not yet reachable by id.
    std::shared_ptr<Session> Create();
    // Makes a created session reachable; false when the session limit is reached.
    bool Open(const std::shared_ptr<Session>& session);
    // The open session of that id, marked in use (it cannot expire until
    // Release); null when unknown or expired.
    std::shared_ptr<Session> Acquire(std::string_view id);
    void Release(Session& session);                      // ends a use and counts it as the last access
    std::shared_ptr<Session> Find(std::string_view id);  // without marking a use

    bool Terminate(std::string_view id);
    std::size_t TerminateAll();
    std::size_t Count();
    std::vector<SessionInfo> List();  // oldest first

    std::chrono::milliseconds Timeout() const;
    void SetTimeout(std::chrono::milliseconds timeout);
    void SetMaxSessions(std::size_t maxSessions);

  private:
    bool Expired(const Session& session, std::chrono::steady_clock::time_point now) const;  // session locked
    void SweepLocked(std::chrono::steady_clock::time_point now);
    static void Close(Session& session);

    SteadyNow now_;
    mutable std::mutex mutex_;
    std::chrono::milliseconds timeout_;
    std::size_t maxSessions_;
    std::atomic<std::uint64_t> nextNumber_{1};
    std::map<std::string, std::shared_ptr<Session>, std::less<>> sessions_;
    // No session can expire before this (set by the last sweep; guarded by mutex_).
    std::chrono::steady_clock::time_point nextSweep_{};
};

}  // namespace vorn::http
