#include "zarn/screenshots.h"

namespace zarninternal
{

void UpdateScreenshot() {}

void UpdateTexturesToSave() {}

void ReleaseTexturesToSave() {}

} // namespace zarninternal
