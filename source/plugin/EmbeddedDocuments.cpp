#include "EmbeddedDocuments.h"

// The resource files are stored as raw-string literals, so the compiled texts and the
// copies in the resource table come from the very same bytes (the compiler drops the CRs).
const char pluginParameterXML[] =
#include "Parameters.xml"
    ;

const char pluginGUIXML[] =
#include "GUI.xml"
    ;
