#pragma once

#include <iterator>

#include "dsp/SaturationModes.h"

// The modes' names as hosts, the editor and the tools show them, lowest value first: the tests'
// one table of them, written out so that a change of any text hosts see fails a test. The
// product's own table is the generator of its documents (tools/programs/make_documents).
inline const char* const expectedModeNames[] = { "QORB A", "QORB B", "QORB C", "QORB D", "QORB E",
                                                 "Asym A", "Asym B", "Rectify", "Tube", "Dirty Tube",
                                                 "Transistor", "Crusher", "Power A", "Power B", "Power C",
                                                 "Limiter A", "Limiter B", "Limiter C", "Digi A", "Digi B" };
static_assert (std::size (expectedModeNames) == qorbmodes::count, "a name for every mode the engine has");
