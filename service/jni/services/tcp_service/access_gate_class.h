#pragma once

#include <netinet/in.h>

#include <string>

// Decides who may command the service. The client starts the service with a
// random token in its environment and repeats it in every command; a service
// started by hand has no token and serves loopback peers only.
class AccessGate {
public:
    explicit AccessGate(std::string token);

    // Reads QUOR_TOKEN and removes it, so that no child process sees it.
    static std::string takeTokenFromEnvironment();

    bool requiresToken() const { return !token.empty(); }
    bool admitsPeer(const sockaddr_in &peer) const;
    // True when no token is required or the command carries the right one.
    bool admitsCommand(const std::string &commandText) const;

    // The command text with the value of every "TOKEN" member blanked (the
    // key however it is escaped) and every string holding the secret, for the log.
    static std::string redact(const std::string &commandText, const std::string &secret = std::string());
    // The command text as the log may hold it: redacted, every byte outside
    // printable ASCII escaped.
    std::string forLog(const std::string &commandText) const;

private:
    std::string token;
};
