#pragma once
// A colour editor: a swatch that opens a picker window (saturation/value square, hue bar, RGBA sliders, Ok and
// Cancel) and, on the same line, drag fields for the channels. Main thread, inside an ImGui window.

// True when the colour (four floats, edited in place) changed this frame. Without alpha there is no alpha slider
// or field.
bool ColorSelector(const char* label, float colour[4], bool withAlpha);
