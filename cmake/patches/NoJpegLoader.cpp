// The JPEG format without a decoder, compiled into the framework's graphics module in place of
// its own (juce_graphics.patch). It recognises no stream, so the image loader never picks it,
// and writes nothing.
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
