#ifndef ADBDEADLINE_H
#define ADBDEADLINE_H

class AdbProcess;

// The mirroring's adb commands neither run without end nor outlive the
// program: a stuck adb must not hold a device, nor be left behind.
namespace AdbDeadline {

// What one step of the connection set-up may take, as long as the client's
// other waits for an adb command.
constexpr int kStepMs = 30000;

// Kills the process once its command has run deadlineMs; the kill reports
// as the command's failure. For a process that runs one command.
void arm(AdbProcess *process, int deadlineMs = kStepMs);

// For a command nobody waits for: the process deletes itself when the
// command ends, and the application owns it meanwhile, so that it ends with
// the program at the latest.
void detach(AdbProcess *process);

} // namespace AdbDeadline

#endif // ADBDEADLINE_H
