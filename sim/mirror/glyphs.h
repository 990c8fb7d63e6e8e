#ifndef GLYPHS_H
#define GLYPHS_H

// A 5 x 7 pixel font for the scene's texts: digits, capital letters and a
// few signs. Row r of a glyph has bit (4 - c) set where column c is lit;
// characters without a glyph draw as a blank.
constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;

const unsigned char *glyphRows(char c);

#endif // GLYPHS_H
