/*
 * Drives one UpdateChecker on the stack: first the question, then a bounded wait for the package.
 * Leaving the function destroys the checker, which aborts a download still running.
 */
#include "updateatstartup.h"

#include "config.h"
#include "processeventsfor.h"
#include "updatechecker.h"

namespace {

constexpr int kUpdatePasses = 300;
constexpr int kPassMsec = 100;

} // namespace

bool updateAtStartup(int major, int minor, int fixed)
{
    if (Config::getInstance()->getUpdateServer().isEmpty())
        return false;
    UpdateChecker checker;
    if (!checker.checkUpdate(major, minor, fixed))
        return false;
    for (int pass = 0; pass < kUpdatePasses && !checker.updateDone(); ++pass)
        processEventsFor(kPassMsec);
    return checker.updaterRan();
}
