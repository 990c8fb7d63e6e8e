#pragma once

#include <sched.h>

#include <cstdint>
#include <string>
#include <vector>

// Shell and file readers on which every sampler builds. A reader reports
// success once the command ran or the file opened, not whether a value was
// read: when nothing could be read the caller's value is left as it was.

int readPValue(const std::string &command, int &value);
int readPValue2(const std::string &command, int64_t &value);
int readPStr(const std::string &command, std::string &word);

int readValue(const std::string &path, int &value);
int readValue2(const std::string &path, int64_t &value);
bool readStr(const std::string &path, std::string &word);

int createFileDir(const std::string &path);
std::vector<int> readIntList(const std::string &path);

void creat_daemon();

// The CPUs the network threads run on: those of cpufreq policy0.
extern cpu_set_t serviceCpuSet;

// Clears the set and adds every number of the list file from 0 to 1023.
void loadCpuSet(const std::string &path, cpu_set_t &set);

// Binds the calling thread to the set; an empty set leaves it unbound.
void bindThreadToCpus(const cpu_set_t &set);
