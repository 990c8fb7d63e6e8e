#pragma once

#include "cpu_set_class.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Shell and file readers on which every sampler builds. A reader reports
// success once the command ran or the file opened, not whether a value was
// read: when nothing could be read the caller's value is left as it was.

// A tool's command line: the tool's name, then its arguments, each reaching
// it unchanged. No shell takes part.
using ToolArgs = std::vector<std::string>;

int readPValue(const ToolArgs &command, int &value);
int readPValue2(const ToolArgs &command, int64_t &value);
int readPStr(const ToolArgs &command, std::string &word);

int readValue(const std::string &path, int &value);
int readValue2(const std::string &path, int64_t &value);
bool readStr(const std::string &path, std::string &word);

// The decimal number a text holds, as a pattern captured it; 0 for an empty
// text and for a number beyond an int.
int capturedInt(const std::string &digits);

// Where the device's files lie. Unset on the device, where every path means
// itself (relative ones from the working folder "/"); tests set a fixture
// root, below which files are then read and inside which commands run.
void setDeviceRoot(const std::string &root);
std::string devicePath(const std::string &path);

// Starts a tool found on the search path, in a process group of its own,
// its output readable from the stream until the run's deadline
// (ToolDeadline); null when it could not be started or the deadline has
// passed. The output ends when the tool has exited, also while a child it
// left in the background still holds it open. finishTool closes the stream;
// it waits, up to the deadline, for a tool whose output was not read to its
// end, and reaps one whose output was once it has exited, by this or a later
// start or finish. Every tool's group is ended when the tool is reaped, so
// that no child it left outlives it. A tool still running at its deadline is
// killed with its group: finishTool is then false, and what was read of its
// output must not count.
FILE *startTool(const ToolArgs &command);
bool finishTool(FILE *stream);
// Waits, up to the calling thread's deadline, for each finished tool not
// reaped yet, and reaps it with its group; one still running then is killed
// with its group. A collection settles its tools last, so that nothing it
// started outlives it.
void settleTools();

// The command line as one text, for the log.
std::string toolText(const ToolArgs &command);

// Starts the tools. Benchmarks put their own in place, to count the starts
// or to answer in-process.
class ToolLauncher {
public:
    virtual ~ToolLauncher() = default;
    virtual FILE *start(const ToolArgs &command) = 0;
    virtual bool finish(FILE *stream) = 0;
};
// Null puts back the launcher that starts real processes.
void setToolLauncher(ToolLauncher *launcher);
ToolLauncher &processLauncher();

// Reads one line without its line break, keeping at most maxLength
// characters of it; false at the end of the stream.
bool readLine(FILE *stream, std::string &line, size_t maxLength);

// Opens a file (a host path) for reading without ever waiting: only a regular
// file opens, as the files of proc, sys and debugfs are, so that a FIFO or a
// device in a reading's place cannot hold up a collection. Null otherwise.
FILE *openFileForReading(const std::string &path);
// The whole text of such a file; false when it does not open.
bool readFileText(const std::string &path, std::string &text);

// For poll: rounded up, so that a wait never ends just before its moment.
int millisecondsUntil(std::chrono::steady_clock::time_point moment);

int createFileDir(const std::string &path);
std::vector<int> readIntList(const std::string &path);

void creat_daemon();

// The CPUs the network threads run on: those of cpufreq policy0.
extern CpuSet serviceCpuSet;

// Clears the set and adds every number of the list file from 0 to 1023.
void loadCpuSet(const std::string &path, CpuSet &set);
