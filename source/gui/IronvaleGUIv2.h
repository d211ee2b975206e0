#pragma once

// The layout-driven GUI toolkit in one include.
#include "Buttons.h"
#include "ComboBoxes.h"
#include "ComponentManager.h"
#include "Knob.h"
#include "Meters.h"
#include "Resources.h"
#include "Theme7rq2.h"
