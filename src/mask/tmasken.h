#pragma once
// The mask operations under the name of the never-shown form that carries them.
#include "mask/builder.h"
#include "mask/focus.h"
#include "mask/tables.h"

namespace Tmasken = mask;
