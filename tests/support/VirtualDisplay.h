#pragma once

// A virtual X display for window tests: Xvfb on a display number it picks itself (-displayfd).
// While it lives, DISPLAY points at it for this process and the programs it starts.

#include "tests/support/ChildProcess.h"

#include <string>

namespace velmoro::test {

class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& display() const { return display_; } // ":N"

private:
    ChildProcess xvfb_;
    std::string display_;
    std::string error_;
};

} // namespace velmoro::test
