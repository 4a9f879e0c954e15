#pragma once
// A combo box whose drop-down holds a text field: typing filters the items by fuzzy match and orders them by
// score; the arrow, page, Enter and Escape keys work on the list while the field has the keyboard.
// Main thread, inside an ImGui window.

#include <cstdint>
#include <vector>

// 1: an item was chosen this frame (by click or Enter), *current holds it; 2: the combo is closed, or was
// cancelled with Escape (or the window skips its items, *current untouched); 0: open without a choice. While
// closed *current is -1; while open it follows the highlighted item. A negative maxVisibleItems stands for the
// number of items, at most 7.
int ComboWithFilter(const char* label, int* current, const std::vector<const char*>& items, int maxVisibleItems,
                    bool openAtOnce);
