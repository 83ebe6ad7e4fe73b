// The end-to-end scenarios a pty and a pseudo console share, written once over the platform's
// traits (Platform.h beside each suite): the tests of the same name on both are defined in
// Scenarios.cpp; those whose names differ call the steps declared here.
#pragma once

#include <gtest/gtest.h>

#include "Platform.h"

namespace e2e {

// A key delivered in two steps answers the first wait, and its second code the final one.
// Instantiated by each platform with the keys its console sends.
class TwoStepKey : public ::testing::TestWithParam<Platform::Key> {};

namespace scenario {

// After the range failure the report is written at the cursor, below the title.
void reportStartsAtTheCursorBelowTheTitle();
// With no console at all the program ends with status 1 and one line on standard error.
void noConsoleEndsWithStatus1AndOneLine();
// On 40×10 the 80×25 window is refused and the whole screen is the window (kFortyByTen).
void fortyByTenWrapsTheTitleAndScrollsItsFirstRowAway();
// However little of the page fits, the run goes to its normal end: the window (the whole screen
// when 80×25 does not fit) is cleared to the page colours, and the last line end leaves the
// cursor at the start of a row of the window.
void runsToTheNormalEndInside(int cols, int rows);

}  // namespace scenario
}  // namespace e2e
