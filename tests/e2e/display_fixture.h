#pragma once
// The set-up of the tests that start the real program on the test's X
// display in a run directory of their own.
#include <QtTest>

#include <memory>

#include "run_directory.h"
#include "x_windows.h"

namespace e2e {

// The test's X display opened, and the main program laid out alone in the
// run directory.
inline void openDisplayAndLayOut(std::unique_ptr<XWindows>& x, const QString& builtProgram, const QString& runDir)
{
    x = std::make_unique<XWindows>();
    QVERIFY(x->ok());
    QVERIFY(layOutMainProgramAlone(builtProgram, runDir));
}

}  // namespace e2e
