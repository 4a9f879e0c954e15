#pragma once
// The one way into SimpleIni: Debian builds its library with the ICU converter, and every file that sees
// the ini templates must see them configured the same way.

#define SI_CONVERT_ICU
#include <SimpleIni.h>
