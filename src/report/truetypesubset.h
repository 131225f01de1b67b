#pragma once
// A TrueType font cut down to the glyphs a PDF uses, for embedding: glyph numbers stay as
// they are, the outlines of the glyphs not used are left out, and the glyphs a used glyph is
// built from are kept with it.
#include <QByteArray>
#include <QRawFont>
#include <vector>

// used is indexed by glyph. Empty when the font has no TrueType outlines or its tables do
// not read.
QByteArray trueTypeSubset(const QRawFont &font, const std::vector<bool> &used);
