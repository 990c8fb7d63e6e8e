/*
 * Helpers for tests that touch files or the log. A CapturedLog points the global sessionLog at a
 * file in its own TempDir and reads that file afresh for each question, so only one may be alive
 * at a time; the folder goes with the object.
 */
#pragma once

#include "utils/session_log_class.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// A fresh folder under the test's temporary directory, removed afterwards.
class TempDir {
public:
    TempDir()
    {
        const char *base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/quor-test-XXXXXX";
        // mkdtemp fills in the six X's inside pattern's own buffer; on failure path is left empty.
        path = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }

    std::string file(const std::string &name) const { return path + "/" + name; }

    void write(const std::string &name, const std::string &text) const
    {
        std::ofstream(file(name)) << text;
    }

    std::string path;
};

inline std::string readFile(const std::string &path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Routes the service's log lines into a file of the test's own.
class CapturedLog {
public:
    CapturedLog() { sessionLog = std::make_unique<SessionLog>(dir.file("log.txt"), "QuorService", false, false); }
    // Closes the log before the member dir removes the folder it lies in.
    ~CapturedLog() { sessionLog.reset(); }

    std::string text() const { return readFile(dir.file("log.txt")); }
    bool contains(const std::string &part) const { return text().find(part) != std::string::npos; }

private:
    TempDir dir;
};
