#pragma once
// Text entry through SDL: the input-method window opens while a text field has the focus.

namespace zarn
{

void StartTextInput();
void StopTextInput();
bool IsNumLockOn();

} // namespace zarn
