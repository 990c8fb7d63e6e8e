#ifndef PHONESTATE_H
#define PHONESTATE_H

#include <string>
#include <utility>
#include <vector>

// What the component learns from the simulated phone it runs for, read from
// the phone's root folder.
class PhoneState
{
public:
    explicit PhoneState(std::string root);

    // The model, as the device name the component reports.
    std::string model() const;
    // The display size `wm size` answers: the override when one is set.
    bool screenSize(int &width, int &height) const;
    // A ticker keeps the phone's numbers moving.
    bool isLive() const;
    // The screen points of the `input tap` orders given since the last call
    // (the first call only notes where the log ends).
    std::vector<std::pair<int, int>> newTaps();

    // The folder of the component's own files (control log, typed text,
    // clipboard), made on first use.
    std::string mirrorFolder() const;

private:
    std::string simFile(const std::string &relative) const;

    std::string m_root;
    long long m_inputLogOffset = -1;
};

#endif // PHONESTATE_H
