# QORB draws PNG pictures only, but the framework's image loader links the JPEG decoder from the
# system's libjpeg, whose soname differs between distributions (libjpeg.so.62 on Debian, .8
# elsewhere): a plug-in module that needs it does not load there. The graphics module is compiled
# from a copy in the build tree whose JPEG format recognises no file, so nothing needs libjpeg.
# A framework whose module no longer has the replaced line stops the configure step.

get_target_property(_qorb_graphics_modules juce::juce_graphics INTERFACE_JUCE_MODULE_PATH)
set(_qorb_graphics_dir "${_qorb_graphics_modules}/juce_graphics")
set(_qorb_graphics_unit "${_qorb_graphics_dir}/juce_graphics.cpp")
file(READ "${_qorb_graphics_unit}" _qorb_graphics_text)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_qorb_graphics_unit}")

set(_qorb_jpeg_needle "#include \"image_formats/juce_JPEGLoader.cpp\"")
qorb_require_patch_lines ("${_qorb_graphics_text}" "${_qorb_graphics_unit}" "JPEG removal" _qorb_jpeg_needle)

set(_qorb_patched_graphics "${CMAKE_BINARY_DIR}/patched/juce_graphics")
file(MAKE_DIRECTORY "${_qorb_patched_graphics}")
file(CONFIGURE OUTPUT "${_qorb_patched_graphics}/NoJpegLoader.cpp" CONTENT [=[
// QORB: the JPEG format without a decoder (cmake/PatchJpegLoader.cmake). It recognises no
// stream, so the image loader never picks it, and writes nothing.
namespace juce
{
JPEGImageFormat::JPEGImageFormat() : quality (-1.0f) {}
JPEGImageFormat::~JPEGImageFormat() {}
void JPEGImageFormat::setQuality (float newQuality) { quality = newQuality; }
String JPEGImageFormat::getFormatName() { return "JPEG"; }
bool JPEGImageFormat::usesFileExtension (const File& f) { return f.hasFileExtension ("jpeg;jpg"); }
bool JPEGImageFormat::canUnderstand (InputStream&) { return false; }
Image JPEGImageFormat::decodeImage (InputStream&) { return {}; }
bool JPEGImageFormat::writeImageToStream (const Image&, OutputStream&) { return false; }
} // namespace juce
]=] @ONLY)

string(REPLACE "${_qorb_jpeg_needle}" "#include \"${_qorb_patched_graphics}/NoJpegLoader.cpp\""
       _qorb_graphics_text "${_qorb_graphics_text}")
# The copy lives elsewhere: its relative includes point back into the module.
string(REGEX REPLACE "#include \"([^\"/][^\"]*)\"" "#include \"${_qorb_graphics_dir}/\\1\""
       _qorb_graphics_text "${_qorb_graphics_text}")
# Written only when it changed, so a configure run does not rebuild the module.
file(WRITE "${_qorb_patched_graphics}/juce_graphics.cpp.new"
     "// The framework's graphics module without JPEG decoding (cmake/PatchJpegLoader.cmake).\n${_qorb_graphics_text}")
configure_file("${_qorb_patched_graphics}/juce_graphics.cpp.new" "${_qorb_patched_graphics}/juce_graphics.cpp" COPYONLY)

get_target_property(_qorb_graphics_sources juce_graphics INTERFACE_SOURCES)
list(TRANSFORM _qorb_graphics_sources REPLACE "^${_qorb_graphics_unit}$" "${_qorb_patched_graphics}/juce_graphics.cpp")
set_target_properties(juce_graphics PROPERTIES INTERFACE_SOURCES "${_qorb_graphics_sources}")
