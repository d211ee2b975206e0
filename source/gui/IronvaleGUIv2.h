#pragma once

// The layout-driven GUI toolkit in one include.
#include "Resources.h"
