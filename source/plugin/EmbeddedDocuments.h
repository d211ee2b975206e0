#pragma once

/** The parameter document the module builds the host parameters from. */
extern const char pluginParameterXML[];

/** The layout document the editor builds its panel from. */
extern const char pluginGUIXML[];
