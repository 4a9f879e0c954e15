#pragma once
// The system clipboard's text. Main thread only.

namespace zarn
{

// The clipboard's text, empty when it holds none; the buffer stays valid until the next call.
const char* GetClipboardText();
void SetClipboardText(const char* text);

} // namespace zarn
